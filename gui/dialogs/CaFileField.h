#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// A certificate authority file (PEM) to trust besides the system's store:
// the path as typed, and "浏览…", which opens a file chooser without
// waiting for it. The box carries the given objectName, the button the same
// name with "Browse" after it.
class CaFileField : public QWidget
{
    Q_OBJECT
public:
    CaFileField(const QString& objectName, QWidget* parent = nullptr);

    QString path() const;
    void setPath(const QString& path);
    QLineEdit* box() const { return m_box; }

    // Empty when the path is empty or names a readable file; otherwise what
    // is wrong with it.
    QString problem() const;

private:
    void browse();

    QLineEdit* m_box;
    QPushButton* m_browse;
};
