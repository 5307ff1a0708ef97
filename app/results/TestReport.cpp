/*
 * Builds the test report PDF in two stages: ReadReport gathers the rules, the samples, the lab
 * institution and every specimen's curve points into a ReportContent, and WriteReportPdf lays that
 * content out and paints it. Layout works in millimetres and converts them to device dots.
 * SampleBlocks turns one sample into a list of Blocks, each a measured height plus a paint
 * callback, built with TableBlock and TextBlock. WriteReportPdf first places every block on pages
 * and only then paints page by page, adding the footer, because the footer needs the page total.
 * ReportFileName derives the file name from the numbers alone.
 */
#include "TestReport.h"

#include "AppFiles.h"
#include "CurvePlot.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <functional>

namespace results {

namespace {

// ---- Reading ----

QString Quoted(const QString& text) {
    // Wraps a number in CJK quotation marks for the no-record messages, so the exact extent of the
    // number shows in the text.
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// ---- Texts of the report ----

QString NamedCode(const QString& name, const QString& code) {
    // Either part may be missing: an empty name gives the code alone, an empty code gives the name
    // alone, and with both present a name with code 01 reads as name（01）.
    if (name.isEmpty()) return code;
    return code.isEmpty() ? name : name + QStringLiteral("（") + code + QStringLiteral("）");
}

// An absent force prints as a dash; a present one uses FormatForce with surrounding spaces
// trimmed, so the table cell centres it.
QString Force(const std::optional<double>& kN) {
    return kN ? FormatForce(*kN).trimmed() : QStringLiteral("—");
}

QString Dimension(const std::optional<double>& mm) {
    return mm ? db::MaxDotText(*mm) : QStringLiteral("—");
}

// Picks the dimensions that matter for each rule kind. Cubes and cement compressive show the
// loaded face, concrete flexural shows width, height and span, and cement flexural shows width and
// span. Steel shows the diameter held in length plus the rounding step, and seismic steel adds the
// characteristic yield strength. RuleKind::None falls through to a dash.
QString NominalDimensions(const ItemRule& r) {
    switch (r.kind) {
    case RuleKind::ConcreteCube:
    case RuleKind::MortarCube:
    case RuleKind::CementCompressive:
        return QStringLiteral("受压面 %1 × %2 mm").arg(Dimension(r.length), Dimension(r.width));
    case RuleKind::ConcreteFlexural:
        return QStringLiteral("b × h = %1 × %2 mm，跨距 %3 mm")
            .arg(Dimension(r.width), Dimension(r.height), Dimension(r.span));
    case RuleKind::CementFlexural:
        return QStringLiteral("b = %1 mm，跨距 %2 mm").arg(Dimension(r.width), Dimension(r.span));
    case RuleKind::SteelBar: {
        QString t =
            QStringLiteral("公称直径 %1 mm，强度修约 %2 MPa").arg(Dimension(r.length)).arg(r.roundStep);
        if (r.seismic) t += QStringLiteral("，抗震（ReL,k = %1 MPa）").arg(Dimension(r.yieldCharacteristic));
        return t;
    }
    case RuleKind::None:
        break;
    }
    return QStringLiteral("—");
}

// The unit is added only to a valid figure; a figure that is not ok keeps its own text with no
// unit attached.
QString WithUnit(const Figure& f, const char* unit) {
    return f.ok ? f.text() + QString::fromUtf8(unit) : f.text();
}

// ---- Layout on the page, in millimetres ----

constexpr double kPageWidth = 210, kPageHeight = 297;
// WriteReportPdf sets the page margins to zero, so these are distances from the paper edge. The
// body is 192 - 18 = 174 mm wide, which is the width every full-width block and table spans.
constexpr double kLeft = 18, kRight = 192, kTop = 14;
// Blocks stop here. PaintFooter draws its signature labels from 265 mm (270 - 5) and its page line
// at 280 mm, so the body and the footer do not overlap.
constexpr double kBodyBottom = 262; // the footer below: signature lines and page number

// A unit of layout: height is what the block reserves on the page in mm, and paint draws the block
// with its top at the given y. The height is measured before any painting, so pages can be filled
// in advance.
struct Block {
    double height = 0;
    std::function<void(QPainter&, double top)> paint;
};

// The blocks of one page, each paired with the top (in mm) it was placed at.
struct Page {
    QList<QPair<double, Block>> blocks;
};

// Converts millimetres to device dots for one painter and supplies fonts in the report family.
// Blocks capture a reference to it, so it must outlive every paint call; WriteReportPdf keeps it
// alive through both placing and painting.
class Layout {
public:
    Layout(QPainter& p, double dotsPerMm) : m_p(p), m_dpm(dotsPerMm) {}

    double mm(double v) const { return v * m_dpm; }
    QRectF rect(double x, double y, double w, double h) const { return QRectF(mm(x), mm(y), mm(w), mm(h)); }

    QFont font(double points, bool bold = false) const {
        QFont f(m_family);
        // Points become millimetres (1 pt = 25.4/72 mm) and then pixels. At 600 dpi, 9 pt gives
        // 9/72 × 25.4 = 3.175 mm, which is about 75 pixels. The pixel size is never below 1.
        f.setPixelSize(std::max(1, int(std::lround(points / 72.0 * 25.4 * m_dpm))));
        f.setBold(bold);
        return f;
    }
    void setFamily(const QString& family) { m_family = family; }

    // Height in mm that text takes in a cell width wide.
    double textHeight(const QString& text, const QFont& f, double width) const {
        const QFontMetricsF fm(f, m_p.device());
        // Measures with the same wrap-anywhere flag that text() draws with, and with a practically
        // unbounded height, so the measured height matches the painted one; CJK text without
        // spaces still wraps.
        const QRectF r = fm.boundingRect(QRectF(0, 0, mm(width), 1e7), Qt::TextWrapAnywhere, text);
        return r.height() / m_dpm;
    }

    void text(double x, double y, double w, double h, const QString& t, const QFont& f,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) const {
        m_p.setFont(f);
        m_p.drawText(rect(x, y, w, h), flags | Qt::TextWrapAnywhere, t);
    }

    QPainter& painter() const { return m_p; }

private:
    QPainter& m_p;
    double m_dpm;
    QString m_family;
};

// A table: column widths (mm), a header row, rows of cells; rows grow with wrapped text.
Block TableBlock(const Layout& L, const QList<double>& widths, const QStringList& header,
                 const QList<QStringList>& rows, double fontPoints) {
    const QFont f = L.font(fontPoints), bold = L.font(fontPoints, true);
    QList<double> heights;
    // Each row is as tall as its tallest wrapped cell plus 2.4 mm, and never less than 6.5 mm.
    // Cells are measured 2 mm narrower than their column, matching the 1 mm inset used when
    // painting. Cells beyond the number of widths are ignored.
    auto rowHeight = [&](const QStringList& cells, const QFont& font) {
        double h = 6.5;
        for (int c = 0; c < cells.size() && c < widths.size(); ++c)
            h = std::max(h, L.textHeight(cells[c], font, widths[c] - 2) + 2.4);
        return h;
    };
    heights << rowHeight(header, bold);
    for (const QStringList& r : rows)
        heights << rowHeight(r, f);
    double total = 0;
    for (double h : heights)
        total += h;
    Block b;
    // Reserves 2 mm of space below each table.
    b.height = total + 2;
    // Copies widths, rows, header and the measured heights into the callback, so the block can be
    // painted after this function returns. Row 0 is the header, shaded grey and set in bold.
    b.paint = [=, &L](QPainter& p, double top) {
        double y = top;
        for (int r = 0; r <= rows.size(); ++r) {
            const QStringList& cells = r == 0 ? header : rows[r - 1];
            double x = kLeft;
            if (r == 0) p.fillRect(L.rect(kLeft, y, kRight - kLeft, heights[r]), QColor(235, 235, 235));
            for (int c = 0; c < widths.size(); ++c) {
                p.setPen(QPen(Qt::black, L.mm(0.2)));
                p.drawRect(L.rect(x, y, widths[c], heights[r]));
                // A row shorter than the header leaves its remaining cells blank, but they are
                // still framed.
                L.text(x + 1, y + 0.6, widths[c] - 2, heights[r] - 1.2,
                       c < cells.size() ? cells[c] : QString(), r == 0 ? bold : f, Qt::AlignCenter);
                x += widths[c];
            }
            y += heights[r];
        }
    };
    return b;
}

Block TextBlock(const Layout& L, const QString& text, double points, bool bold = false, double gapAfter = 1.5,
                int align = Qt::AlignLeft) {
    const QFont f = L.font(points, bold);
    // Measured across the full body width, with 0.5 mm of slack added. gapAfter is space reserved
    // below the text and never painted.
    const double h = L.textHeight(text, f, kRight - kLeft) + 0.5;
    Block b;
    b.height = h + gapAfter;
    b.paint = [=, &L](QPainter&, double top) {
        L.text(kLeft, top, kRight - kLeft, h, text, f, align | Qt::AlignTop);
    };
    return b;
}

QList<Block> SampleBlocks(const Layout& L, const ReportContent& c, const StoredSample& s) {
    QList<Block> blocks;
    // The item's rule decides which columns and texts appear. EvaluateSample computes the
    // per-specimen and group figures from the stored forces.
    const ItemRule rule = c.rules.ruleOf(s.itemNo);
    const SampleEvaluation e = EvaluateSample(rule, s.forces());

    // Heading: the lab, the title.
    const QString lab = c.lab.found ? c.lab.unitName : QStringLiteral("（没有指定本实验室）");
    blocks << TextBlock(L, lab, 13, true, 1, Qt::AlignHCenter);
    blocks << TextBlock(L, kReportTitle, 18, true, 3, Qt::AlignHCenter);

    // The sample.
    QStringList dates;
    for (const StoredSpecimen& sp : s.specimens)
        if (!sp.playTime.isEmpty()) dates << sp.playTime;
    // playTime is stored as fixed-width, year-first text, so sorting the strings orders the times.
    // When only one distinct time exists it is shown alone; otherwise the earliest and the latest
    // are joined by 至.
    dates.sort();
    const QString times = dates.isEmpty() ? QStringLiteral("—")
                          : dates.first() == dates.last()
                              ? dates.first()
                              : dates.first() + QStringLiteral(" 至 ") + dates.last();
    const QList<QStringList> info = {
        {QStringLiteral("检测编号"), s.testNo},
        {QStringLiteral("样品编号"), s.no},
        {QStringLiteral("检测机构"),
         NamedCode(s.unitName, s.unitNo) + QStringLiteral("（机构校验值：") +
             (s.unitFound ? DigestStateText(s.unitDigest) : QStringLiteral("没有此机构")) +
             QStringLiteral("）")},
        {QStringLiteral("检测记录类型"), NamedCode(s.jcName, s.jcNo)},
        {QStringLiteral("检测项目"), NamedCode(s.itemName, s.itemNo)},
        {QStringLiteral("龄期(天)"), s.age.isEmpty() ? QStringLiteral("—") : s.age},
        {QStringLiteral("试验日期"), s.dates.isEmpty() ? QStringLiteral("—") : s.dates},
        {QStringLiteral("试验时间"), times},
        {QStringLiteral("评定规则"),
         rule.kind == RuleKind::None ? QStringLiteral("没有评定规则") : RuleName(rule.kind)},
        {QStringLiteral("公称尺寸"), NominalDimensions(rule)},
    };
    // Two columns: 34 mm for the labels and the remaining 140 mm for the contents.
    blocks << TableBlock(L, {34, kRight - kLeft - 34}, {QStringLiteral("项目"), QStringLiteral("内容")}, info,
                         9);

    // The specimens.
    const bool steel = rule.kind == RuleKind::SteelBar;
    // The columns depend on the rule. Steel shows yield force, maximum force and both strengths,
    // and seismic steel adds the two ratios. Any other kind shows maximum force and strength. The
    // data-check column takes the width that is left: 174 - 156 = 18 mm for seismic steel, 48 mm
    // for plain steel and 54 mm otherwise.
    QStringList header{QStringLiteral("试块序号"), QStringLiteral("试验时间")};
    QList<double> widths{16, 34};
    if (steel) {
        header << QStringLiteral("下屈服力值(kN)") << QStringLiteral("最大力值(kN)")
               << QStringLiteral("ReL(MPa)") << QStringLiteral("Rm(MPa)");
        widths << 20 << 20 << 18 << 18;
        if (rule.seismic) {
            header << QStringLiteral("Rm/ReL") << QStringLiteral("ReL/ReL,k");
            widths << 14 << 16;
        }
    } else {
        header << QStringLiteral("最大力值(kN)") << QStringLiteral("强度(MPa)");
        widths << 30 << 40;
    }
    header << QStringLiteral("数据校验");
    double used = 0;
    for (double w : widths)
        used += w;
    widths << (kRight - kLeft - used);
    QList<QStringList> rows;
    // Rows follow the order of s.specimens, and each row reads the evaluation result at the same
    // index as its specimen.
    for (int i = 0; i < s.specimens.size(); ++i) {
        const StoredSpecimen& sp = s.specimens[i];
        const SpecimenResult& r = e.specimens[i];
        QStringList row{QString::number(sp.experimentNo), sp.playTime};
        if (steel) {
            row << Force(sp.downYieldDot) << Force(sp.maxDot) << r.yieldStrength.text() << r.strength.text();
            if (rule.seismic) row << r.ratioRmReL.text() << r.ratioReLk.text();
        } else {
            // Without a rule, no strength is shown, only a dash.
            row << Force(sp.maxDot)
                << (rule.kind == RuleKind::None ? QStringLiteral("—") : r.strength.text());
        }
        row << DigestStateText(sp.digest);
        rows << row;
    }
    // A sample with no specimens still gets one placeholder row, padded with blank cells to the
    // header's width.
    if (rows.isEmpty()) {
        QStringList row{QStringLiteral("—"), QStringLiteral("没有试块记录")};
        while (row.size() < header.size())
            row << QString();
        rows << row;
    }
    blocks << TextBlock(L, QStringLiteral("试块结果"), 10, true, 1);
    blocks << TableBlock(L, widths, header, rows, 8);

    // The group result, with the rule it follows.
    blocks << TextBlock(L, QStringLiteral("评定结果：") + GroupResultLine(e), 11, true, 1);
    // The basis line appears only when there is a rule. The evaluation's own basis text is
    // appended after the rule name when it is not empty.
    if (rule.kind != RuleKind::None) {
        QString basis = QStringLiteral("依据：") + RuleName(rule.kind);
        if (!e.group.basis.isEmpty()) basis += QStringLiteral("。") + e.group.basis;
        blocks << TextBlock(L, basis, 9, false, 1);
    }
    int differs = 0, missing = 0;
    for (const StoredSpecimen& sp : s.specimens) {
        if (sp.digest == DigestState::Differs) ++differs;
        if (sp.digest == DigestState::Missing) ++missing;
    }
    QString digests =
        QStringLiteral("数据校验：%1 个试块结果的校验值一致").arg(s.specimens.size() - differs - missing);
    if (differs) digests += QStringLiteral("，%1 个不符（记录在存入后被改动过）").arg(differs);
    if (missing) digests += QStringLiteral("，%1 个没有校验值").arg(missing);
    blocks << TextBlock(L, digests + QStringLiteral("。"), 9, false, 3);

    // The curves, two to a row, each drawn from its stored points.
    constexpr double plotW = 86, plotH = 62, gap = 2;
    for (int i = 0; i < s.specimens.size(); i += 2) {
        Block b;
        b.height = plotH + 7;
        QList<int> pair{i};
        // The second slot is filled only when a next specimen exists, so an odd last specimen gets
        // a row to itself.
        if (i + 1 < s.specimens.size()) pair << i + 1;
        // The sample is copied into the callback, while L and c are held by reference; both stay
        // alive in WriteReportPdf until painting ends.
        b.paint = [&L, &c, s, pair, plotW, plotH, gap](QPainter& p, double top) {
            for (int k = 0; k < pair.size(); ++k) {
                const StoredSpecimen& sp = s.specimens[pair[k]];
                const double x = kLeft + k * (plotW + gap);
                L.text(x, top, plotW, 5, QStringLiteral("试块%1 力-时间曲线").arg(sp.experimentNo),
                       L.font(9, true), Qt::AlignHCenter | Qt::AlignVCenter);
                const QRectF area = L.rect(x, top + 5, plotW, plotH);
                // Looks up the curve by sample Id and specimen number, the same key ReadReport
                // stored it under. A missing or empty list draws a grey frame with a notice
                // instead of axes.
                const QList<CurvePoint> points = c.curves.value(qMakePair(s.id, sp.experimentNo));
                if (points.isEmpty()) {
                    p.setPen(QPen(Qt::gray, L.mm(0.2)));
                    p.drawRect(area);
                    L.text(x, top + 5, plotW, plotH, QStringLiteral("没有存储的曲线点"), L.font(9),
                           Qt::AlignCenter);
                    continue;
                }
                CurveSeries series;
                // Plots force against time, with markers at the stored peak and lower-yield
                // forces. The bounds come from this one series, so each plot is scaled to its own
                // data.
                series.points = CurveXY(points, CurveAxis::Time);
                series.colour = SeriesColour(0);
                series.peak = sp.maxDot;
                series.yield = sp.downYieldDot;
                PlotStyle style;
                style.fontPixels = L.mm(2.4);
                style.lineWidth = 1.2;
                p.setFont(L.font(7));
                DrawCurves(p, area, DataBounds({series}), {series}, CurveAxis::Time, style);
            }
        };
        blocks << b;
    }
    return blocks;
}

// Draws three signature labels, each with a line across one third of the body (174/3 = 58 mm per
// third, the line running from 13 mm into the third to 6 mm before its end). It then draws, all at
// 280 mm, the page line, the generation time on the left and, when a lab was found, the lab's
// digest state on the right.
void PaintFooter(const Layout& L, const ReportContent& c, int page, int pages) {
    QPainter& p = L.painter();
    const QFont f = L.font(10);
    p.setPen(QPen(Qt::black, L.mm(0.25)));
    const double y = 270;
    const double step = (kRight - kLeft) / 3;
    const char* roles[] = {"试验：", "审核：", "批准："};
    for (int i = 0; i < 3; ++i) {
        const double x = kLeft + i * step;
        L.text(x, y - 5, 14, 6, QString::fromUtf8(roles[i]), f);
        p.drawLine(QPointF(L.mm(x + 13), L.mm(y)), QPointF(L.mm(x + step - 6), L.mm(y)));
    }
    L.text(kLeft, 280, kRight - kLeft, 5, QStringLiteral("第 %1 页 共 %2 页").arg(page).arg(pages), L.font(9),
           Qt::AlignHCenter | Qt::AlignVCenter);
    L.text(kLeft, 280, 80, 5,
           QStringLiteral("报告生成：") + c.made.toString(QStringLiteral("yyyy-MM-dd hh:mm")), L.font(7),
           Qt::AlignLeft | Qt::AlignVCenter);
    if (c.lab.found)
        L.text(kRight - 80, 280, 80, 5, QStringLiteral("本实验室校验值：") + DigestStateText(c.lab.digest),
               L.font(7), Qt::AlignRight | Qt::AlignVCenter);
}

// A CJK family that is installed, so that the text is drawn (and embedded) rather than boxes.
QString ReportFamily() {
    // Takes the first installed family in the list; when none of them is installed, it names
    // SimSun.
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Serif CJK SC",
                               "WenQuanYi Zen Hei", "AR PL UMing CN", "Droid Sans Fallback"})
        if (families.contains(QString::fromUtf8(wanted))) return QString::fromUtf8(wanted);
    return QStringLiteral("SimSun");
}

} // namespace

// No rule gives the no-result text with its reason, and steel reports its basis text as the
// result. Any other kind gives the group value, with MPa appended only when that value is valid.
QString GroupResultLine(const SampleEvaluation& e) {
    if (e.kind == RuleKind::None) return kNoResultText + QStringLiteral("：检测项目没有评定规则");
    if (e.kind == RuleKind::SteelBar) return e.group.basis;
    return WithUnit(e.group.value, " MPa");
}

std::optional<ReportContent> ReadReport(const QString& connection, const QString& testNo,
                                        const std::optional<QString>& no, const QDateTime& made,
                                        QString* error) {
    // Every failure goes through here, so error always begins with kNoResultText and a colon.
    auto none = [&](const QString& why) -> std::optional<ReportContent> {
        if (error) *error = kNoResultText + QStringLiteral("：") + why;
        return std::nullopt;
    };
    if (testNo.trimmed().isEmpty()) return none(QStringLiteral("没有检测编号"));
    // A number longer than its column cannot be stored, so it is rejected before any query: a
    // 101-character test number yields the message with 101 and 100.
    if (testNo.size() > kNumberWidth)
        return none(QStringLiteral("检测编号有%1个字符，最多%2个，没有这样的试验记录")
                        .arg(testNo.size())
                        .arg(kNumberWidth));
    if (no && no->size() > kNumberWidth)
        return none(QStringLiteral("样品编号有%1个字符，最多%2个，没有这样的试验记录")
                        .arg(no->size())
                        .arg(kNumberWidth));
    ReportContent c;
    c.made = made;
    QString why;
    const std::optional<RuleSet> rules = ReadRules(connection, &why);
    if (!rules) return none(why);
    c.rules = *rules;
    const std::optional<QList<StoredSample>> samples = ReadSamples(connection, testNo, no, &why);
    if (!samples) return none(why);
    // An empty result is also a failure, with a message that names the test number and, if one was
    // given, the sample number.
    if (samples->isEmpty())
        return none(no ? QStringLiteral("检测编号%1样品编号%2没有试验记录").arg(Quoted(testNo), Quoted(*no))
                       : QStringLiteral("检测编号%1没有试验记录").arg(Quoted(testNo)));
    c.samples = *samples;
    // The lab is read only when the rules name one; otherwise c.lab keeps found = false. A failed
    // read stops the whole report.
    if (!c.rules.labUnitNo.isEmpty()) {
        const std::optional<Institution> lab = ReadInstitution(connection, c.rules.labUnitNo, &why);
        if (!lab) return none(why);
        c.lab = *lab;
    }
    // Curves are read once per sample Id and specimen number, so a repeated specimen number within
    // a sample reuses the first read. Any failed read aborts with its reason.
    for (const StoredSample& s : c.samples)
        for (const StoredSpecimen& sp : s.specimens) {
            const auto key = qMakePair(s.id, sp.experimentNo);
            if (c.curves.contains(key)) continue;
            const std::optional<QList<CurvePoint>> points =
                ReadCurve(connection, s.id, sp.experimentNo, &why);
            if (!points) return none(why);
            c.curves.insert(key, *points);
        }
    return c;
}

bool WriteReportPdf(const ReportContent& content, const QString& file, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // The PDF goes to a scratch file beside the target and replaces the target only when whole, so
    // a failed write leaves the old file in place. An empty scratch name means the directory
    // cannot be written.
    const QString scratch = db::ScratchFileBeside(file);
    if (scratch.isEmpty()) return fail(QStringLiteral("不能在此处写文件：") + file);
    bool painted = false;
    {
        QPdfWriter writer(scratch);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // 600 dpi gives 600/25.4 ≈ 23.6 dots per mm for Layout.
        writer.setResolution(600);
        writer.setTitle(kReportTitle + QStringLiteral(" ") +
                        (content.samples.isEmpty() ? QString() : content.samples.first().testNo));
        writer.setCreator(QStringLiteral("quarnel"));
        QPainter p;
        if (p.begin(&writer)) {
            const double dpm = writer.resolution() / 25.4;
            Layout L(p, dpm);
            L.setFamily(ReportFamily());
            // Pages: each sample starts on a page of its own; a block that does not fit goes over.
            QList<Page> pages;
            for (const StoredSample& s : content.samples) {
                pages << Page();
                double y = kTop;
                for (const Block& b : SampleBlocks(L, content, s)) {
                    // A block moves to a new page when it would pass kBodyBottom, unless the
                    // current page is still empty. A block taller than the 248 mm body is
                    // therefore placed alone on a page, rather than pushing pages forever.
                    if (y + b.height > kBodyBottom && !pages.last().blocks.isEmpty()) {
                        pages << Page();
                        y = kTop;
                    }
                    pages.last().blocks << qMakePair(y, b);
                    y += b.height;
                }
            }
            // Painting starts only after every page is known, so each footer can show the total
            // page count.
            for (int i = 0; i < pages.size(); ++i) {
                if (i > 0) writer.newPage();
                for (const auto& [top, block] : pages[i].blocks)
                    block.paint(p, top);
                PaintFooter(L, content, i + 1, int(pages.size()));
            }
            painted = p.end();
        }
    }
    // A painter that failed to begin or end, or an empty file, counts as failure, and the scratch
    // file is removed.
    if (!painted || QFileInfo(scratch).size() == 0) {
        QFile::remove(scratch);
        return fail(QStringLiteral("试验报告不能写入：") + file);
    }
    if (!db::ReplaceFile(scratch, file)) {
        QFile::remove(scratch);
        return fail(QStringLiteral("试验报告不能写入：") + file);
    }
    return true;
}

QString ReportFileName(const QString& testNo, const std::optional<QString>& no) {
    // The stem is made safe first and then measured in UTF-8 bytes, where each CJK character takes
    // 3 bytes.
    QString stem = kReportTitle + u'-' + testNo + (no ? u'-' + *no : QString());
    stem = appfiles::SafeFileNamePart(stem);
    // File names hold 255 bytes: a long number keeps its start and a digest of the whole.
    constexpr int kMaxBytes = 180;
    // When the stem is too long, a 12-hex-digit SHA-256 digest of the full safe stem is taken
    // before cutting. Characters are then removed until at most 180 bytes remain, a dangling high
    // surrogate is dropped, and ~digest is appended. The result is at most 193 bytes plus .pdf,
    // within 255, and two long numbers with the same start still get different names.
    if (stem.toUtf8().size() > kMaxBytes) {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        while (stem.toUtf8().size() > kMaxBytes)
            stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
        stem += u'~' + digest;
    }
    return stem + QStringLiteral(".pdf");
}

} // namespace results
