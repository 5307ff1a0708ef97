/*
 * Builds a column of radio buttons, one per caption, each centred in a line itemHeight pixels
 * high, inside an exclusive QButtonGroup whose ids are the caption indexes; changed fires with the
 * index of the newly checked item.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

RadioGroup::RadioGroup(const QStringList& captions, int itemHeight, QWidget* parent) : QWidget(parent) {
    m_group = new QButtonGroup(this);
    int y = 0;
    for (int i = 0; i < captions.size(); ++i, y += itemHeight) {
        auto* b = new QRadioButton(captions[i], this);
        b->setObjectName(QStringLiteral("item%1").arg(i));
        // With itemHeight 30 and a button 20 high at index 2, the button sits at y = 60 + 5 = 65.
        b->move(0, y + (itemHeight - b->sizeHint().height()) / 2);
        b->resize(b->sizeHint());
        m_group->addButton(b, i);
    }
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) emit changed(id);
    });
}

// Returns -1 while no item is checked.
int RadioGroup::ItemIndex() const {
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = m_group->button(index)) b->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const {
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

int RadioGroup::count() const {
    return int(m_group->buttons().size());
}
