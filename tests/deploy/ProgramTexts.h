#pragma once
// The texts the programs show, read from their sources, so that a document quoting them can be
// checked: every string literal of the C++ sources (adjacent literals joined, escapes decoded,
// comments and character literals skipped).
#include <QString>
#include <QStringList>

namespace deploytest {

// The string literals of one C++ source text, each as the program holds it.
QStringList StringLiterals(const QByteArray& source);

// The string literals of every .cpp and .h file below each folder.
QStringList ProgramTexts(const QStringList& folders);

// The quotes of a document: the texts between 「 and 」.
QStringList Quotes(const QString& document);

// Whether a quote is one of the texts or part of one. A "…" in a quote stands for a part that
// changes (a path, a number): then every piece around it must be found.
bool QuoteFound(const QString& quote, const QStringList& texts);

} // namespace deploytest
