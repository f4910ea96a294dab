#pragma once

#include <QWidget>

// The about window ("关于..."): product picture, licence and copyright lines,
// the maker's addresses as links, and "升级检查".
class Form2 : public QWidget
{
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);

    void Command1Click();
    void Label6Click();
    void Label7Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
