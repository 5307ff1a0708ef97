/*
 * A line edit for dates with a popup calendar: clicking a day writes it as date text and returns
 * focus to the field, and DropDown opens the calendar from the trailing arrow action or Alt+Down.
 */
#include "DateField.h"

#include "Clock.h"
#include "TestDatabase.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QStyle>

DateField::DateField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    setMaxLength(10);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setWindowFlags(Qt::Popup);
    // The calendar's object name follows the field's with "Calendar" added, so "testdate" gives
    // "testdateCalendar".
    connect(this, &QObject::objectNameChanged, m_calendar,
            [this](const QString& name) { m_calendar->setObjectName(name + QStringLiteral("Calendar")); });
    m_calendar->setGridVisible(true);
    // The window speaks Chinese whatever the system's locale; so does its calendar.
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& d) {
        setText(db::DateText(d));
        m_calendar->hide();
        setFocus();
    });
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setToolTip(QStringLiteral("选择日期"));
    connect(drop, &QAction::triggered, this, &DateField::DropDown);
}

void DateField::DropDown() {
    QDate d;
    // Text that does not parse, empty included, opens the calendar on today's date from the
    // program clock.
    m_calendar->setSelectedDate(db::ParseDateText(text(), d) ? d : platform::clock().now().date());
    m_calendar->adjustSize();
    // The popup is a top-level window, so its position is in screen coordinates.
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus();
}

void DateField::keyPressEvent(QKeyEvent* e) {
    // Plain Down goes on to QLineEdit.
    if (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) {
        DropDown();
        return;
    }
    QLineEdit::keyPressEvent(e);
}
