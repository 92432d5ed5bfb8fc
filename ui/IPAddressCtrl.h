// SPDX-License-Identifier: BSD-3-Clause
// A four-field IPv4 address entry: digits only, 0 to 255 in each field (a
// larger value becomes 255, and a balloon says so), '.' or a third digit
// moves on to the next field, Backspace in an empty field moves back; a
// whole address pasted into a field (Ctrl+V or the middle button) fills all
// four; anything else pasted is refused with a balloon that says so.  The
// fields' menu copies and pastes the whole address.  The whole entry is one stop in the tab order, framed like a line
// edit, with the focus shown on the frame.
#pragma once

#include <QClipboard>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QTimer;

class CIPAddressCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // The address with the first field in the top byte and a blank field
    // counting as 0; gives the number of non-blank fields.
    int GetAddress(uint32_t& address) const;
    int GetAddress(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const;
    // Programmatic changes report nothing.
    void SetAddress(uint32_t address);
    void ClearAddress();
    bool IsBlank() const;

    // The address as dotted text (a blank field as 0), empty when all four
    // fields are blank.  The entry's menu copies this.
    QString AddressText() const;
    // The edit of one field (0 is the leftmost).
    QLineEdit* Field(int index) const { return fields[index]; }

signals:
    // The user changed a field: its index and new value (-1 when blank).
    void fieldChanged(int field, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int IndexOf(QObject* field) const;
    int FieldValue(int index) const;   // -1 when blank
    bool HandleKey(int index, QKeyEvent* key);
    void TakeEdit(int index);
    void MoveToField(int index, bool selectAll);
    void NormaliseField(int index);
    bool PasteAddress(QClipboard::Mode mode);
    void TellLargest(int index);
    // A balloon with `text` under the field.
    void Tell(int index, const QString& text);
    // The field's context menu: Copy and Paste of the whole address.
    void ShowFieldMenu(int index, const QPoint& position);

    std::array<QLineEdit*, 4> fields{};
    QLabel* balloon = nullptr;      // a short note under a field
    QTimer* balloonTimer = nullptr;
};
