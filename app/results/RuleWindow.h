#pragma once
// "评定规则": the administrator's window over the rule table, reached from the institutions window
// (behind the administrator's password). One row per item of Base_PMItem: its rule, nominal
// dimensions, the steel bars' rounding step, seismic grade and characteristic yield strength; above
// them the institution that is this lab. Saved together, in one transaction.
#include "RuleTable.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace results {

class TRuleForm : public QDialog {
    Q_OBJECT
public:
    enum Column {
        ColItemNo,
        ColItemName,
        ColKind,
        ColLength,
        ColWidth,
        ColHigh,
        ColSpan,
        ColRoundStep,
        ColSeismic,
        ColReLk,
        ColumnCount
    };

    explicit TRuleForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QComboBox* cmbLab; // 本实验室
    QTableWidget* grdRules;
    QComboBox* kindBox(int row) const;
    QPushButton* btnSave;  // 保存
    QPushButton* btnClose; // 关闭

    // Checks every cell first, then writes all rows or none; false after the message.
    bool Save();

private:
    void load();
};

inline const QString kRulesSavedText = QStringLiteral("评定规则已保存");

} // namespace results
