// A four-field IPv4 address entry: digits only, 0 to 255 in each field, '.'
// or a third digit moves on to the next field, Backspace in an empty field
// moves back.  The whole entry is one stop in the tab order.
#pragma once

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

class CIPAddressCtrl : public QFrame {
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

    // The edit of one field (0 is the leftmost).
    QLineEdit* Field(int index) const { return fields[index]; }

signals:
    // The user changed a field: its index and new value (-1 when blank).
    void fieldChanged(int field, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int IndexOf(QObject* field) const;
    int FieldValue(int index) const;   // -1 when blank
    bool HandleKey(int index, QKeyEvent* key);
    void TakeEdit(int index);
    void MoveToField(int index, bool selectAll);
    void NormaliseField(int index);
    bool PasteAddress();

    std::array<QLineEdit*, 4> fields{};
};
