#pragma once
// Shows a saved curve picture of a test; Esc closes it.
#include <QDialog>

class QLabel;
class QScrollArea;

class TfrmImg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImg(QWidget* parent = nullptr);
    // Loads the picture into Image1 and sizes the image to it; false when the file is no picture.
    bool LoadPicture(const QString& file);

    QScrollArea* ScrollBox1;
    QLabel* Image1;
};
