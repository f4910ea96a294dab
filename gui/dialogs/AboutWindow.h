#pragma once

#include <QWidget>

// The about window (objectName "Form2", "关于..."): product picture, licence and copyright lines,
// the maker's addresses as links, and "升级检查".
class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    void updateCheckClicked();
    void homePageClicked();
    void mailClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
