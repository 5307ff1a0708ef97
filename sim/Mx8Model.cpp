/*
 * Simulates the MX8 controller as a Modbus RTU slave over a register image. The constructor fills
 * the image with the factory calibration tables and fixed settings. refresh() turns the specimen's
 * state into raw sensor codes through calibrationCode. answer() serves function 03 reads,
 * refreshing first, and function 10 writes, on whole requests framed by cut(); the static helpers
 * build requests, exceptions and CRCs. The member sensor tables stay fixed while the image's
 * copies may be rewritten, and writes that touch the raw displacement or the force zero code move
 * the displacement origin or fire onZeroed.
 */
#include "Mx8Model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace vuxsim {

namespace {

// Modbus limits per request: 125 registers read (250 data bytes), 123 registers written (246 data
// bytes).
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;

// Points from the third on count only when both code and value are non-zero, so zeroed entries end
// a table.
bool used(const CalibrationTable& t, int i) {
    return t.code[i] != 0 && t.value[i] != 0;
}

// Each pair is {value, code}; points fill the table from index 0 in the given order and the rest
// stay zero.
CalibrationTable makeTable(std::initializer_list<std::pair<float, float>> points) {
    CalibrationTable t;
    int i = 0;
    for (const auto& [value, code] : points) {
        t.value[i] = value;
        t.code[i] = code;
        ++i;
    }
    return t;
}

// Factory calibration: a 24-bit force cell, a crosshead encoder at 10000 counts/mm, two extensometers.
const CalibrationTable kForce =
    makeTable({{0, 3200}, {20, 43210}, {100, 203150}, {200, 402870}, {300, 602400}, {600, 1201800}});
const CalibrationTable kDisplacement =
    makeTable({{0, 0}, {10, 100020}, {50, 500060}, {100, 1000040}, {300, 2999900}});
const CalibrationTable kExtension1 =
    makeTable({{0, 0}, {1, 20011}, {2.5f, 50020}, {5, 100035}, {10, 200000}});
const CalibrationTable kExtension2 = makeTable({{0, 0}, {2, 40010}, {5, 100020}, {10, 200050}, {25, 500000}});

} // namespace

// Walks the segments between points i and i+1, skipping one while y is at or past its upper end
// and a later used point exists, so values inside interpolate on their own segment and values
// outside extrapolate on the first or last used one. Degenerate segments (equal codes or values)
// are skipped, and 0 comes back when none is usable. Example with kForce, scale 1000: y = 50000 N
// passes 0..20000 and lands on 20000..100000, giving 43210 + 30000·159940/80000 = 103187.5.
double calibrationCode(const CalibrationTable& t, double y, double scale) {
    for (int i = 0; i < 14; ++i) {
        const double v0 = double(t.value[i]) * scale, v1 = double(t.value[i + 1]) * scale;
        // i + 2 < 15 stops the skip at the last segment, which then extrapolates; on kForce, y =
        // 700000 N stops at the unused point 6 and gives 602400 + 400000·599400/300000 = 1401600.
        if (y >= v1 && i + 2 < 15 && used(t, i + 2)) continue;
        if (t.code[i + 1] != t.code[i] && v1 != v0)
            return double(t.code[i]) + (y - v0) * double(t.code[i + 1] - t.code[i]) / (v1 - v0);
    }
    return 0;
}

// Copies of the factory tables become the sensors' own characteristics; the second extensometer
// gets none, and its code is always written as 0.
Mx8Model::Mx8Model(std::shared_ptr<const Specimen> specimen)
    : DeviceModel(std::move(specimen)), m_forceSensor(kForce), m_displacementSensor(kDisplacement),
      m_extension1Sensor(kExtension1) {
    // Point j goes to float base + j, so a table's values and codes take 15 consecutive floats
    // each, e.g. force values 36..50 and force codes 51..65.
    const auto putTable = [this](const CalibrationTable& t, int values, int codes) {
        for (int j = 1; j <= 15; ++j) {
            setFloat(values + j, t.value[j - 1]);
            setFloat(codes + j, t.code[j - 1]);
        }
    };
    putTable(kForce, ForceValues, ForceCodes);
    putTable(kDisplacement, DisplacementValues, DisplacementCodes);
    putTable(kExtension1, Extension1Values, Extension1Codes);
    putTable(kExtension2, Extension2Values, Extension2Codes);
    setFloat(SystemMaxForce, 600);
    setFloat(MotorProtectionAd, 1250000);
    // Fixed settings the driver reads once and keeps: channel ranges, sampling rate, line settings,
    // loop gains, limits, model and firmware.
    const std::pair<int, float> settings[] = {
        {20, 600}, {21, 500}, {22, 10},     {23, 25},       {24, 1000},  {66, 9600},
        {67, 1},   {86, 500}, {87, 10},     {88, 0.5f},     {89, 0.05f}, {90, 0},
        {91, 2},   {191, 8},  {192, 3.21f}, {193, 2311070}, {341, 4},    {342, 1},
    };
    for (const auto& [k, v] : settings)
        setFloat(k, v);
    // The image holds live values from construction on, as seen through reg() and floatAt().
    refresh(0);
}

// Float k is registers 2k (high half) and 2k+1, each most significant byte first; an index outside
// the image reads as 0.
float Mx8Model::floatAt(int k) const {
    if (k < 0 || k >= kFloats) return 0;
    const QByteArray b = bytesOf({quint8(m_regs[2 * k] >> 8), quint8(m_regs[2 * k]),
                                  quint8(m_regs[2 * k + 1] >> 8), quint8(m_regs[2 * k + 1])});
    return floatBE(b);
}

void Mx8Model::setFloat(int k, float v) {
    // An out-of-range index is ignored; otherwise the four big-endian bytes split into the two
    // registers.
    if (k < 0 || k >= kFloats) return;
    QByteArray b;
    putFloatBE(b, v);
    m_regs[2 * k] = quint16((quint8(b[0]) << 8) | quint8(b[1]));
    m_regs[2 * k + 1] = quint16((quint8(b[2]) << 8) | quint8(b[3]));
}

// Reads a table back from the image, i.e. what the driver converts with, including any rewritten
// points.
CalibrationTable Mx8Model::table(int valuesBase, int codesBase) const {
    CalibrationTable t;
    for (int j = 1; j <= 15; ++j) {
        t.value[j - 1] = floatAt(valuesBase + j);
        t.code[j - 1] = floatAt(codesBase + j);
    }
    return t;
}

double Mx8Model::physicalDisplacementCode(double now) const {
    // The encoder count for the specimen's displacement before the origin offset; scale 1 because
    // the table and the sample share units.
    return calibrationCode(m_displacementSensor, m_run.sample(now).displacement, 1);
}

// Codes come from the member sensor tables, not the image, so a rewritten calibration in the image
// changes only the driver's conversion. Force scale 1000 turns the table's kN into N, and rate and
// peak go from N to kN. Live floats the driver wrote are overwritten here, except the
// displacement, whose written origin survives through m_displacementCodeOffset.
void Mx8Model::refresh(double now) {
    const SpecimenSample s = m_run.sample(now);
    // Counts of an ADC and encoders are whole numbers.
    setFloat(ForceCode, float(std::round(calibrationCode(m_forceSensor, s.force, 1000))));
    setFloat(DisplacementCode, float(std::round(physicalDisplacementCode(now) - m_displacementCodeOffset)));
    setFloat(Extension1Code, float(std::round(calibrationCode(m_extension1Sensor, s.extension, 1))));
    setFloat(Extension2Code, 0);
    setFloat(State, !m_run.started() ? 0 : (m_run.broken(now) ? 2 : 1));
    setFloat(Time, m_run.started() ? float(m_run.time(now)) : 0);
    setFloat(RateKn, float(s.rate / 1000));
    setFloat(PeakKn, float(m_run.peak(now) / 1000));
}

// The Modbus CRC of everything so far, appended low byte first.
void Mx8Model::appendCrc(QByteArray& f) {
    const quint16 crc = modbusCrc(f);
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
}

QByteArray Mx8Model::readRequest(quint16 address, quint16 count) {
    QByteArray f =
        bytesOf({kStation, 0x03, quint8(address >> 8), quint8(address), quint8(count >> 8), quint8(count)});
    appendCrc(f);
    return f;
}

// Function 10 writing two registers (one float) at a register address, e.g. 2k for float k, with
// byte count 4.
QByteArray Mx8Model::writeFloatRequest(quint16 address, float value) {
    QByteArray f = bytesOf({kStation, 0x10, quint8(address >> 8), quint8(address), 0, 2, 4});
    putFloatBE(f, value);
    appendCrc(f);
    return f;
}

// The function code with its high bit set, then the exception code.
QByteArray Mx8Model::exception(quint8 function, quint8 code) {
    QByteArray f = bytesOf({kStation, quint8(function | 0x80), code});
    appendCrc(f);
    return f;
}

// Returns how many bytes to consume and whether they form a frame; an empty cut means wait for
// more. Junk before the station byte is dropped, and a start that fails the length or CRC check
// loses only its first byte, so a real request beginning inside it is still found.
FrameCut Mx8Model::cut(QByteArrayView buf) const {
    const qsizetype start = buf.indexOf(char(kStation));
    if (start < 0) return {buf.size(), false};
    if (start > 0) return {start, false};
    if (buf.size() < 2) return {};
    qsizetype len = 8; // reads and the other fixed-size requests
    if (byteAt(buf, 1) == 0x10) {
        if (buf.size() < 7) return {};
        const int n = byteAt(buf, 6);
        // A byte count above 246 cannot belong to a valid write, so this start is taken as junk.
        if (n > 2 * kMaxWriteCount) return {1, false};
        // Seven header bytes, n data bytes and two CRC bytes: one float written gives n = 4 and 13
        // bytes.
        len = 9 + n;
    }
    if (buf.size() < len) return {};
    const quint16 crc = quint16(byteAt(buf, len - 2) | (byteAt(buf, len - 1) << 8));
    if (crc != modbusCrc(buf.first(len - 2))) return {1, false};
    return {len, true};
}

// Another station or a bad CRC gets no answer at all. An unsupported function gets exception 01, a
// malformed length or count 03, and a range past the image 02.
QByteArray Mx8Model::answer(QByteArrayView req, double now) {
    if (req.size() < 4 || byteAt(req, 0) != kStation) return {};
    const qsizetype n = req.size();
    if (quint16(byteAt(req, n - 2) | (byteAt(req, n - 1) << 8)) != modbusCrc(req.first(n - 2))) return {};
    const quint8 fn = byteAt(req, 1);
    if (fn != 0x03 && fn != 0x10) return exception(fn, 0x01);
    if (n < 8) return exception(fn, 0x03);
    const int address = (byteAt(req, 2) << 8) | byteAt(req, 3);
    const int count = (byteAt(req, 4) << 8) | byteAt(req, 5);

    if (fn == 0x03) {
        if (n != 8 || count < 1 || count > kMaxReadCount) return exception(fn, 0x03);
        if (address + count > kRegisters) return exception(fn, 0x02);
        refresh(now);
        // Example: reading float ForceCode (registers 16 and 17) answers 01 03 04, four data bytes
        // and the CRC, 9 bytes in all.
        QByteArray a = bytesOf({kStation, 0x03, quint8(2 * count)});
        for (int r = address; r < address + count; ++r)
            a.append(char(m_regs[r] >> 8)).append(char(m_regs[r] & 0xFF));
        appendCrc(a);
        return a;
    }

    // The byte count and the frame length must both agree with the register count.
    if (count < 1 || count > kMaxWriteCount || byteAt(req, 6) != 2 * count || n != 9 + 2 * count)
        return exception(fn, 0x03);
    if (address + count > kRegisters) return exception(fn, 0x02);
    // Registers are taken as written, even live ones that the next read's refresh() replaces.
    for (int i = 0; i < count; ++i)
        m_regs[address + i] = quint16((byteAt(req, 7 + 2 * i) << 8) | byteAt(req, 8 + 2 * i));
    // A new raw displacement is a new encoder origin: the count continues from the written value.
    if (address <= 2 * DisplacementCode + 1 && address + count > 2 * DisplacementCode)
        m_displacementCodeOffset = physicalDisplacementCode(now) - double(floatAt(DisplacementCode));
    // The code of force point 1 is the force zero: written when a test is about to begin.
    constexpr int kForceZeroRegister = 102;
    // Register 102 is the high word of float 51, ForceCodes + 1; a write touching either 102 or
    // 103 counts.
    if (onZeroed && address <= kForceZeroRegister + 1 && address + count > kForceZeroRegister) onZeroed();
    // The normal write answer echoes station, function, address and count, with a new CRC.
    QByteArray a(req.first(6).toByteArray());
    appendCrc(a);
    return a;
}

// Flipping the CRC's low byte leaves the length intact but makes the receiver's CRC check fail.
QByteArray Mx8Model::corrupt(QByteArray a) const {
    if (a.size() >= 2) a[a.size() - 2] = char(quint8(a[a.size() - 2]) ^ 0xFF);
    return a;
}

} // namespace vuxsim
