#pragma once
// A record navigator over a list: first, prior, next, last, delete, edit, post, cancel (no insert,
// no refresh). It only says what was pressed; the window it belongs to moves and stores.
#include <QWidget>

class QToolButton;

class RecordNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Delete, Edit, Post, Cancel, ButtonCount };
    explicit RecordNavigator(QWidget* parent = nullptr);

    QToolButton* button(Button b) const { return m_buttons[b]; }
    // Enables the buttons as the list stands: moving needs rows before or after the current one,
    // delete and edit a current row, post and cancel an edit in progress.
    void updateState(int row, int rowCount, bool editing);

signals:
    void clicked(RecordNavigator::Button b);

private:
    QToolButton* m_buttons[ButtonCount];
};
