#include "ListColumns.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <array>
#include <vector>

void FitColumnToContents(QTableView* list, int column, int minimum, int maximum) {
    const QAbstractItemModel* model = list->model();
    if (!model || column < 0 || column >= model->columnCount()) return;
    // Sum of the characters' advances: close to the drawn width (no kerning between them), and a
    // look-up per character instead of a text layout per row.
    const QFontMetrics fm(list->font());
    std::vector<int> advances(0x10000, -1); // per UTF-16 unit, measured when first met
    const auto estimate = [&](const QString& text) {
        int w = 0;
        for (const QChar c : text) {
            int& a = advances[c.unicode()];
            if (a < 0) a = fm.horizontalAdvance(c);
            w += a;
        }
        return w;
    };
    // The rows of the widest estimates, widest first.
    constexpr int kMeasured = 4;
    std::array<std::pair<int, int>, kMeasured> widest;
    widest.fill({-1, -1});
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const int w = estimate(model->index(row, column).data().toString());
        if (w <= widest.back().first) continue;
        widest.back() = {w, row};
        std::sort(widest.begin(), widest.end(), std::greater<>());
    }
    int content = 0;
    for (const auto& [w, row] : widest)
        if (row >= 0) content = std::max(content, list->sizeHintForIndex(model->index(row, column)).width());
    if (content > 0 && list->showGrid()) ++content; // the grid line takes one pixel of the cell
    const int title = list->horizontalHeader()->sectionSizeHint(column);
    list->setColumnWidth(column, std::clamp(std::max(content, title), minimum, std::max(minimum, maximum)));
}
