/*
 * Builds the navigator's eight tool buttons from one table of name, glyph and hint, in the order
 * of the Button enum. Each click becomes the clicked signal carrying that button's value.
 * updateState is the only code here that enables or disables them.
 */
#include "RecordNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

RecordNavigator::RecordNavigator(QWidget* parent) : QWidget(parent) {
    // The rows must stay in enum order, because index i is both the spec and Button(i).
    const struct {
        const char *name, *glyph, *hint;
    } specs[ButtonCount] = {
        {"nbFirst", "|◀", "第一条"},  {"nbPrior", "◀", "上一条"}, {"nbNext", "▶", "下一条"},
        {"nbLast", "▶|", "最后一条"}, {"nbDelete", "−", "删除"},  {"nbEdit", "▲", "编辑"},
        {"nbPost", "✓", "保存"},      {"nbCancel", "✗", "取消"},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(specs[i].name));
        b->setText(QString::fromUtf8(specs[i].glyph));
        b->setToolTip(QString::fromUtf8(specs[i].hint));
        b->setAccessibleName(QString::fromUtf8(specs[i].hint));
        b->setMinimumSize(28, 25);
        // With no focus, a click leaves the focus in the field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { emit clicked(Button(i)); });
        layout->addWidget(b);
        m_buttons[i] = b;
    }
}

void RecordNavigator::updateState(int row, int rowCount, bool editing) {
    // A row outside 0..rowCount-1, such as -1 for an empty list, disables every button.
    const bool has = row >= 0 && row < rowCount;
    m_buttons[First]->setEnabled(has && row > 0);
    m_buttons[Prior]->setEnabled(has && row > 0);
    // On the last row Next and Last are off: with 3 rows and row 2, the test 2+1 < 3 fails.
    m_buttons[Next]->setEnabled(has && row + 1 < rowCount);
    m_buttons[Last]->setEnabled(has && row + 1 < rowCount);
    m_buttons[Delete]->setEnabled(has);
    m_buttons[Edit]->setEnabled(has && !editing);
    m_buttons[Post]->setEnabled(has && editing);
    m_buttons[Cancel]->setEnabled(has && editing);
}
