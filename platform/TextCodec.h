#pragma once
// GBK (code page 936) text, the encoding of the controller driver's error texts and of Acsparm.sys.
#include <QByteArray>
#include <QString>

namespace platform {

QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);
bool isValidUtf8(const QByteArray& bytes);

} // namespace platform
