#pragma once
// The main window's "数据备份": the day's backup as a long step, then "完成备份！" or "备份失败！".
class QWidget;

// Closes the main connection (it stays closed) and takes the day's backup. True when it was written.
bool RunBackupWithProgress(QWidget* parent);
