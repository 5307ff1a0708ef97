#pragma once
// A group of radio items, one selected (ItemIndex), each item on a line of its own with room for
// the entry fields that sit inside its caption.
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QWidget {
    Q_OBJECT
public:
    // captions: one per item; itemHeight: the height of one line.
    RadioGroup(const QStringList& captions, int itemHeight, QWidget* parent = nullptr);

    int ItemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    int count() const;

signals:
    void changed(int index);

private:
    QButtonGroup* m_group;
};
