#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from the protocols' frames.

Run it again after a change of an input layout; the seeds are small and kept in the repository.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def mx4(cmd, value=0.0, head=0x07, raw=None):
    body = bytes([0xFD, head, cmd, 0x00]) + (raw if raw is not None else struct.pack('<f', value))
    return body + bytes([sum(body) & 0xFF])


def press(channel, value=0):
    return bytes([0xA5, 0x00, 0x00, 0x00, channel, 0x04]) + struct.pack('>i', value) + bytes([0x5A])


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def modbus(frame):
    c = crc16(frame)
    return frame + bytes([c & 0xFF, c >> 8])


def mx8_read_answer(floats):
    data = b''.join(struct.pack('>f', f) for f in floats)
    return modbus(bytes([0x01, 0x03, len(data)]) + data)


def mx8_write_answer(address):
    return modbus(bytes([0x01, 0x10, address >> 8, address & 0xFF, 0x00, 0x02]))


# Stream op codes (StreamOps.h).
def burst(data):
    if 1 <= len(data) <= 64:
        return bytes([(len(data) - 1) << 2]) + data
    n = len(data) - 1
    assert 0 <= n < 1024
    return bytes([((n >> 8) << 2) | 1, n & 0xFF]) + data


def ticks(k=1):
    return bytes([((k - 1) << 2) | 2])


def own(arg):
    return bytes([(arg << 2) | 3])


def export(which):  # 0 ToClear, 1 EndTest, 2 SetReadFM, 3 SetReadSpeed, 4 StartTest (low 5 bits of arg)
    return own((which << 1) | 1)


# USB op codes (UsbOps.h).
def report(data):
    assert len(data) < 0x80
    return bytes([len(data)]) + data


def usb_ticks(k=1):
    return bytes([0x80 | (k - 1)])


def usb_export(which):  # the op byte itself picks the switch: op % 6
    op = 0xC0
    while op % 6 != which:
        op += 1
    return bytes([op])


def display_line(ms, load, pos, ext):
    body = 'QD,%d,%.3f,%.3f,%.3f' % (ms, load, pos, ext)
    cs = 0
    for ch in body.encode():
        cs ^= ch
    return ('$%s*%02X\r\n' % (body, cs)).encode()


def seeds():
    out = {}

    # MX4 serial and TCP: the polling cycle, zeroing, end-of-test results, the combined read, damage.
    cycle = (ticks() + burst(mx4(0x01, 1234.5)) + ticks() + burst(mx4(0x02, 15.0)) + ticks()
             + burst(mx4(0x01, 1300.0)) + ticks() + burst(mx4(0x04, 2.5)))
    zero = (export(0) + ticks() + burst(mx4(0x01, 10.0)) + ticks() + burst(mx4(0x08)) + ticks()
            + burst(mx4(0x10)) + ticks() + burst(mx4(0x20)) + ticks())
    results = (export(1) + ticks() + burst(mx4(0x01, 50.0)) + burst(mx4(0xE0, raw=bytes([0x55, 0, 0, 0])))
               + burst(mx4(0xE2, 41000.0)) + ticks() + burst(mx4(0xD0, raw=bytes([0x55, 0, 0, 0])))
               + burst(mx4(0xD2, 43000.0)) + burst(mx4(0x05, 52000.0)) + ticks())
    worked = burst(bytes.fromhex('FD07E200000000 00E6'.replace(' ', '')))
    damaged = (burst(b'\x00\xFD' + mx4(0x01, 5.0)[:5]) + burst(mx4(0x01, 5.0)[5:] + b'\xFD\x07')
               + burst(mx4(0x02, 1.0)[:8] + b'\x00') + ticks(8) + burst(bytes(range(250)) + mx4(0x06, 3.0) * 8))
    keep = b'\xFF'  # poll-state byte: keep the start state
    out['fuzz_mx4_stream'] = {
        'serial_cycle': b'\x00' + keep + cycle,
        'serial_zeroing': b'\x00' + keep + zero,
        'serial_results': b'\x00' + keep + results,
        'serial_readall': b'\x0A' + keep + ticks() + burst(mx4(0x01, 1.5)) + ticks() + burst(mx4(0x06, 0.2)) + ticks(),
        'serial_worked_example': b'\x00' + keep + worked,
        'serial_damaged': b'\x04' + keep + damaged,
        'serial_raw_code': b'\x00' + keep + ticks() + burst(mx4(0x11, raw=bytes([1, 2, 3, 4]))) + ticks(),
        'tcp_cycle': b'\x01' + keep + cycle + results,
        'serial_timeout': b'\x00' + keep + ticks(8) * 9 + burst(mx4(0x01, 9.0)),
        # From the result state 9 (E0 asked) with 2 next: the answers of the end of a test.
        'serial_from_state_9': b'\x00\x26' + ticks() + burst(mx4(0xE0, raw=bytes([0, 0, 0, 0]))) + ticks()
                               + burst(mx4(0x02, 4.0)),
    }

    # Press serial: force and maximum force alternate; the edge cases of the first-frame search.
    p = press
    out['fuzz_press_serial'] = {
        'force_12345': b'\x00\xFF' + ticks() + burst(p(0, 12345)) + ticks() + burst(p(1, 5000)) + ticks(),
        'rate': b'\x08\xFF' + ticks() + burst(p(0, 100)) + ticks() + burst(p(1, 50)) + ticks() + burst(p(0, 120))
                + ticks() + burst(p(2, 7)),
        'two_frames': b'\x00\xFF' + burst(p(0, 1) + p(0, 2)),
        'zeros_then_frame': b'\x00\xFF' + burst(b'\x00\x00' + p(0, 3)),
        'short': b'\x00\xFF' + burst(p(0, 4)[:10]) + burst(p(0, 4)[10:]),
        'negative': b'\x00\xFF' + burst(p(0, -2)) + burst(p(3, 1)),
        'from_peak_state': b'\x08\x22' + ticks() + burst(p(1, 90)) + ticks() + burst(p(0, 5)),
        'long_burst': b'\x00\xFF' + burst(bytes([0xA5, 0x00]) * 300),
    }

    # MX8: the start-up reads, the poll, a write, answers split and damaged.
    regs = [0.0] * 15
    regs[3], regs[5], regs[7] = 1500.0, 200.0, 30.0
    poll = mx8_read_answer(regs)
    force_table = [0.0, 0.0, 10.0, 20.0, 50.0] + [0.0] * 25  # values 36.. then codes 51..
    force_table[15], force_table[16], force_table[17], force_table[18] = 0.0, 1000.0, 2000.0, 5000.0
    table_answer = mx8_read_answer(force_table)
    startup = own(14 << 1) + ticks() + burst(mx8_read_answer([1.0, 2.0, 3.0])) + ticks() + burst(table_answer)
    serial = startup + ticks() + own(0) + burst(poll) + ticks() + burst(poll[:20]) + burst(poll[20:])
    write = own(12 << 1) + b'\x00\x66\x44\x7a\x00\x00' + burst(mx8_write_answer(0x66))
    odd = own(13 << 1) + b'\x02\xAA\x00\x40' + burst(mx8_read_answer([7.0] * 32))
    damaged = own(0) + burst(b'\x01\x01\x03' + poll[:-1] + b'\x00') + burst(b'\x01\x03\x00\x00\x00' + poll)
    out['fuzz_mx8_receive'] = {
        'serial_startup_poll': b'\x00' + serial,
        'tcp_startup_poll': b'\x01' + serial,
        'serial_write': b'\x00' + write + own(0) + burst(poll),
        'tcp_write_split': b'\x01' + own(12 << 1) + b'\x00\x14\x00\x00\x00\x00'
                           + burst(mx8_write_answer(0x14)[:5]) + burst(mx8_write_answer(0x14)[5:]),
        'far_read': b'\x01' + odd,
        'damaged': b'\x00' + damaged + ticks(8) * 8,
        'tare': b'\x00' + startup + export(0) + ticks(3),
    }

    # MX4 USB: per-channel and read-all data reports, acknowledgements, result queue.
    def data12(payload):
        return report(bytes([0x12, len(payload)]) + payload)
    per = (usb_ticks() + data12(mx4(0x01, 12.5)) + usb_ticks() + data12(mx4(0x02, 3.0)) + usb_ticks()
           + report(bytes([0x11, 0x00])) + report(bytes([0x02, 0x01, 0x99])))
    combined = data12(mx4(0x01, 1.5) + mx4(0x02, 20.0) + mx4(0x04, 1.0))
    readall = (usb_ticks() + combined + usb_export(1) + usb_ticks() + combined
               + data12(mx4(0xE0, raw=bytes([0x55, 0, 0, 0]))) + usb_ticks() + data12(mx4(0xE2, 40.0))
               + usb_ticks() + data12(mx4(0xD0, raw=bytes([0x55, 0, 0, 0]))) + usb_ticks()
               + data12(mx4(0xD2, 42.0)) + usb_ticks() + data12(mx4(0x05, 50.0)) + usb_ticks())
    out['fuzz_mx4_usb'] = {
        'per_channel': b'\x00\xFF\x00' + per,
        'per_channel_no_charge': b'\x00\xFF\x01' + per,
        'read_all': b'\x02\xFF\x00' + readall,
        'read_all_zero': b'\x22\xFF\x00' + usb_ticks() + combined + data12(mx4(0x08)) + data12(mx4(0x10))
                         + data12(mx4(0x20)),
        'oversize': b'\x00\xFF\x00' + report(bytes([0x12, 0x3E]) + mx4(0x01, 1.0) * 7) + report(bytes(70)),
    }

    # Press USB.
    def pdata(payload):
        return report(bytes([0x12, len(payload)]) + payload)
    out['fuzz_press_usb'] = {
        'force': b'\x00\xFF\x00' + usb_ticks() + pdata(p(0, 12345)) + usb_ticks() + pdata(p(2, 8)),
        'test': b'\x00\xFF\x00' + usb_export(4) + usb_ticks() + pdata(p(0, 500)) + usb_ticks() + pdata(p(1, 0))
                + report(bytes([0x11, 0])) + report(bytes([0x02, 0x00])),
        'speed': b'\x08\xFF\x01' + usb_ticks() + pdata(p(0, 1)) + usb_ticks() + pdata(p(2, 3)) + usb_ticks(8),
    }

    # Codecs: mode, position, text.
    out['fuzz_hex_codecs'] = {
        'mx4_sum': b'\x00\x01FD 07 E2 00 00 00 00 00',
        'combined_sum': b'\x01\x01FD 08 00 00 00 00 00 00',
        'le_one': b'\x00\x010000803F',
        'le_1_1': b'\x00\x01CDCC8C3F',
        'le_1_3': b'\x00\x016666A63F',
        'be_one': b'\x00\x013F800000',
        'all_ones': b'\x00\x01FFFFFFFF',
        'int_minus_two': b'\x00\x01FFFFFFFE',
        'mx8_poll': b'\x00\x010103000A001EE5C0',
        'mx8_write': b'\x00\x0F011000660002044479C00036A4',
        'conn': b'\x00\x00C:/lab/ExpResult.mdb  secret ',
        'odd': b'\x01\x03ABC dE f',
    }

    # Settings files: a driver settings file (UTF-8) and a GBK parameter file, with a few ops.
    setup = ('[连接参数]\r\n设备类型=1\r\n连接类型=1\r\n串口=3\r\n波特率=9600\r\n读写频率=150\r\n'
             '[运行模式]\r\nIsLog=1\r\n是否读取全部数据=no\r\n断裂判断百分比=50\r\n'
             '[连接状态]\r\n错误代码=\r\n状态=普通万能机串口打开正常\r\n').encode('utf-8')
    gbk = ('; 参数\n[Acs]\nChannel=2\nRange1=100.5\n[标定]\nk1=1.0\n').encode('gbk')

    def ini(flags, content, ops=b''):
        return bytes([flags]) + struct.pack('>H', len(content)) + content + ops
    def name(s):
        alphabet = 'abcXYZ019 _-.=;#[]\t连接状态错误代码日志'
        return bytes([len(s)]) + bytes(alphabet.index(c) for c in s)
    out['fuzz_inifile'] = {
        'setup_utf8': ini(0, setup, bytes([6]) + name('连接') + name('abc') + name('1.09') + bytes([0])
                          + name('连接') + name('abc')),
        'acsparm_gbk': ini(1, gbk, bytes([7]) + name('a') + name('b') + b'\x00\x00\x01\x00' + bytes([5])
                           + name('a') + name('')),
        'bom_crlf': ini(0, b'\xEF\xBB\xBF[a]\r\nb=1\r\n\r\n[c]\r\n', bytes([8]) + name('a') + name('')),
        'broken': ini(0, b'[a\n=x\n[b]]\nk\n\xFF\xFE\x81\n', bytes([9]) + name('Z') + name('') + b'\x02'
                      + name('c') + name('Y') + name('c1') + name('Xc') + name('c9') + name('')),
        'empty': ini(0, b'', bytes([6]) + name('a') + name('b') + name('c')),
    }

    lines = display_line(1000, 12.345, 0.1, 0.0) + display_line(1100, 12.5, 0.2, -0.001)
    out['fuzz_display_frame'] = {
        'two_lines': bytes([len(lines)]) + lines,
        'split': bytes([10]) + lines[:10] + bytes([len(lines) - 10]) + lines[10:],
        'noise': bytes([40]) + b'\x00$QD,1,2*' + display_line(5, 1.0, 2.0, 3.0)[:31],
        'encode': b'\xFE' + bytes(range(16)) + b'\xFF' + bytes([len(lines)]) + lines,
        'counter_back': bytes([len(lines)]) + lines + b'\xFF' + bytes([len(lines)]) + lines[::1],
    }
    return out


def main():
    root = os.path.join(HERE, 'corpus')
    for target, files in seeds().items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
