#pragma once
// An editable combo box that keeps a margin free at the right end of its
// text, so that typed text stops short of an icon laid over it.

#include <QComboBox>

namespace qv {

class DFComboBoxCell final : public QComboBox {
public:
    explicit DFComboBoxCell(QWidget* parent = nullptr);

    void setRightMargin(double margin);
    double rightMargin() const { return rightMargin_; }

private:
    double rightMargin_ = 0.0;
};

} // namespace qv
