#pragma once
// A date field in the form yyyy-mm-dd that starts empty: typed by hand or picked from a calendar
// that drops down from the button at its right end (or Alt+Down). The text is what the window uses;
// a text that is no date is reported when it is used.
#include <QLineEdit>

class QCalendarWidget;

class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);
    // Shows the calendar below the field, on the field's date or today.
    void DropDown();
    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCalendarWidget* m_calendar;
};
