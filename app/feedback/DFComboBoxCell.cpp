#include "app/feedback/DFComboBoxCell.h"

#include <QLineEdit>

#include <cmath>

namespace qv {

DFComboBoxCell::DFComboBoxCell(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void DFComboBoxCell::setRightMargin(double margin)
{
    // A NaN is never equal, so it is always taken.
    if (margin == rightMargin_)
        return;
    rightMargin_ = margin;
    if (QLineEdit* edit = lineEdit()) {
        QMargins margins = edit->textMargins();
        margins.setRight(std::isfinite(margin) ? int(std::ceil(margin)) : 0);
        edit->setTextMargins(margins);
    }
    update();
}

} // namespace qv
