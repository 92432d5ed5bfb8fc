// SPDX-License-Identifier: BSD-3-Clause
// The address entry as the keyboard and mouse drive it: field moves, limits,
// its value, the field-change reports, pasting and the focus frame.
#include "IPAddressCtrl.h"
#include "TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The entry between two other edits, in an active window.
struct Host {
    // Members are built in order, the window first, so the three edits get it as parent and are
    // deleted with it.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    CIPAddressCtrl* entry = new CIPAddressCtrl(&window);
    QLineEdit* after = new QLineEdit(&window);

    Host() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(entry);
        layout->addWidget(after);
        window.show();
        window.activateWindow();   // on an X server without a window manager too
    }
    // -1 when the focus is outside the four fields, for example on before or after.
    int FocusedField() const {
        for (int i = 0; i < 4; ++i)
            if (entry->Field(i)->hasFocus()) return i;
        return -1;
    }
    QStringList Fields() const {
        QStringList texts;
        for (int i = 0; i < 4; ++i) texts << entry->Field(i)->text();
        return texts;
    }
    uint32_t Value() const {
        uint32_t value = 0;
        entry->GetAddress(value);
        return value;
    }
};

// Types into whatever has the focus, as a user does; '<' is Backspace.
void Type(const QString& keys) {
    // The focus widget is looked up for every key, because the entry moves the focus between its
    // fields as digits and dots are typed.
    for (QChar c : keys) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        if (c == QLatin1Char('<'))
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            QTest::keyClick(target, c.toLatin1());
    }
}

}  // namespace

class AddressEntryTest : public QObject {
    Q_OBJECT

private slots:
    void typing_data();
    void typing();
    void reportsUserChangesOnly();
    void tabLeavesFromAnyField();
    void pastedAddressFillsAllFields();
    void menuCopiesAndPastesTheAddress();
    void middleClickPastesTheSelection();
    void tooLargeAValueIsTold();
    void focusShowsOnTheFrame();
};

// Each row gives the keys, the field texts once the entry is left, the value, and the field that
// has the focus right after the last key.
void AddressEntryTest::typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("focusedField");

    QTest::newRow("dots move on") << "10.1.2.3" << QStringList{"10", "1", "2", "3"} << 0x0A010203u << 3;
    // Each third digit moves on: 192, 168 and 100 fill three fields and 5 lands in field 3, so
    // 0xC0A86405 is 192.168.100.5.
    QTest::newRow("third digit moves on") << "1921681005" << QStringList{"192", "168", "100", "5"} << 0xC0A86405u
                                          << 3;
    // "010" has three digits, so the focus moves to field 1; the dot in that empty field stays put
    // and 7 goes there; field 0 shows "10" only once it is left.
    QTest::newRow("leading zeros go when the field is left")
        << "010.7" << QStringList{"10", "7", "", ""} << 0x0A070000u << 1;
    // The third digit of 300 moves the focus to field 1, and field 0 is capped at 255.
    QTest::newRow("above 255 becomes 255") << "300" << QStringList{"255", "", "", ""} << 0xFF000000u << 1;
    // Letters and signs are dropped, so 1 and 2 make 12 (0x0C) and the focus stays in field 0.
    QTest::newRow("only digits are taken") << "1a-+2" << QStringList{"12", "", "", ""} << 0x0C000000u << 0;
    // The first dot moves to field 1; the second, in an empty field, does nothing, so 2 also goes
    // to field 1.
    QTest::newRow("a dot in an empty field stays there") << "1..2" << QStringList{"1", "2", "", ""} << 0x01020000u
                                                         << 1;
    // Backspace erases the 3, then backspace in the empty field 1 returns to the end of field 0
    // without erasing; 4 makes 124 (0x7C), whose third digit moves the focus on to field 1.
    QTest::newRow("backspace in an empty field goes back")
        << "12.3<<4" << QStringList{"124", "", "", ""} << 0x7C000000u << 1;
    QTest::newRow("blank fields count as 0") << "0.0.0.1" << QStringList{"0", "0", "0", "1"} << 1u << 3;
    // Nothing typed: all blank, value 0, focus still in field 0.
    QTest::newRow("nothing typed") << "" << QStringList{"", "", "", ""} << 0u << 0;
}

void AddressEntryTest::typing() {
    QFETCH(QString, keys);
    QFETCH(QStringList, fields);
    QFETCH(uint, value);
    QFETCH(int, focusedField);

    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.entry->setFocus();
    QCOMPARE(host.FocusedField(), 0);
    Type(keys);
    QCOMPARE(host.FocusedField(), focusedField);
    host.after->setFocus();   // leaving the entry tidies the last field
    QCOMPARE(host.Fields(), fields);
    QCOMPARE(host.Value(), value);
    // The four-byte form must agree with the one-number form, with a in the top byte.
    uint8_t a, b, c, d;
    host.entry->GetAddress(a, b, c, d);
    QCOMPARE(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d, value);
}

void AddressEntryTest::reportsUserChangesOnly() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    QSignalSpy changes(host.entry, &CIPAddressCtrl::fieldChanged);

    // Changes made by calls, not keys, must raise no fieldChanged.
    host.entry->SetAddress(0x0A000001);
    host.entry->ClearAddress();
    QCOMPARE(changes.count(), 0);

    host.entry->setFocus();
    Type("1.25<<");
    // Each pair is (field, new value), with -1 for an empty field: 1 gives {0,1}, the dot moves on
    // without a report, 2 and 5 give {1,2} and {1,25}, and the two backspaces give {1,2} and
    // {1,-1}.
    const QList<QList<QVariant>> expected = {{0, 1}, {1, 2}, {1, 25}, {1, 2}, {1, -1}};
    // The spy is compared as the list of argument lists it records.
    QCOMPARE(static_cast<const QList<QList<QVariant>>&>(changes), expected);
}

void AddressEntryTest::tabLeavesFromAnyField() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    // Each field gets the focus directly, so Tab and Shift+Tab are checked from the middle fields
    // as well as the ends.
    for (int field = 0; field < 4; ++field) {
        host.entry->Field(field)->setFocus();
        QTest::keyClick(host.entry->Field(field), Qt::Key_Tab);
        QVERIFY2(host.after->hasFocus(), qPrintable(QStringLiteral("Tab from field %1").arg(field)));
        host.entry->Field(field)->setFocus();
        QTest::keyClick(host.entry->Field(field), Qt::Key_Backtab);
        QVERIFY2(host.before->hasFocus(), qPrintable(QStringLiteral("Shift+Tab from field %1").arg(field)));
    }
    // Tab into the entry lands on its first field.
    QTest::keyClick(host.before, Qt::Key_Tab);
    QCOMPARE(host.FocusedField(), 0);
}

void AddressEntryTest::pastedAddressFillsAllFields() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    QSignalSpy changes(host.entry, &CIPAddressCtrl::fieldChanged);
    // The blank and the newline around the address are accepted; all four fields are filled from
    // one paste.
    QApplication::clipboard()->setText(QStringLiteral(" 192.168.1.20\n"));
    host.entry->setFocus();
    QTest::keySequence(host.entry->Field(0), QKeySequence::Paste);
    QCOMPARE(host.Fields(), (QStringList{"192", "168", "1", "20"}));
    QCOMPARE(host.Value(), 0xC0A80114u);
    // One report per field: 4.
    QCOMPARE(changes.count(), 4);

    // Anything else is not taken at all, and a balloon says so.
    host.entry->ClearAddress();
    // 256 is out of range, so nothing of it is taken, whereas typing caps a value at 255.
    QApplication::clipboard()->setText(QStringLiteral("192.168.1.256"));
    QTest::keySequence(host.entry->Field(0), QKeySequence::Paste);
    QVERIFY(host.entry->IsBlank());
    // The balloon is found as the entry's child with the object name "balloon".
    auto* balloon = host.entry->findChild<QLabel*>(QStringLiteral("balloon"));
    QVERIFY(balloon && balloon->isVisible());
    QVERIFY2(balloon->text().contains(QLatin1String("can be pasted here")), qPrintable(balloon->text()));
}

// The fields' menu copies the whole address and pastes one.
void AddressEntryTest::menuCopiesAndPastesTheAddress() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.entry->SetAddress(0x0A000105u);
    // The pick is scheduled before the event is sent, so it runs while the menu that the event
    // opens is up.
    const auto choose = [&host](int field, const QString& entry) {
        QTimer::singleShot(50, [entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                if (a->text().remove(QLatin1Char('&')) == entry) QVERIFY(a->isEnabled());
            // Chosen by its mnemonic, as from the keyboard.
            QTest::keyClick(menu, entry.at(0).toLower().toLatin1());
            // Closes the menu if the key left it open, so that sendEvent can return and the test
            // goes on.
            if (menu->isVisible()) menu->close();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), host.entry->Field(field)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(host.entry->Field(field), &click);
    };
    // Cleared first, so the text that follows can only have come from Copy.
    QApplication::clipboard()->clear();
    // Copy in field 2 copies the whole address, not that field's text: 0x0A000105 gives 10.0.1.5.
    choose(2, QStringLiteral("Copy"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.1.5"));

    host.entry->ClearAddress();
    QApplication::clipboard()->setText(QStringLiteral("192.0.2.7"));
    QSignalSpy changes(host.entry, &CIPAddressCtrl::fieldChanged);
    choose(1, QStringLiteral("Paste"));
    QCOMPARE(host.Fields(), (QStringList{"192", "0", "2", "7"}));
    QCOMPARE(changes.count(), 4);
}

// X11's primary selection: a middle click pastes it as Ctrl+V pastes the
// clipboard.  (The offscreen platform has no selection; the ui_x11 test runs
// this class under Xvfb.)
void AddressEntryTest::middleClickPastesTheSelection() {
    if (!QApplication::clipboard()->supportsSelection()) QSKIP("this platform has no primary selection");
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    QSignalSpy changes(host.entry, &CIPAddressCtrl::fieldChanged);
    QApplication::clipboard()->setText(QStringLiteral("10.20.30.40 "), QClipboard::Selection);
    // A click on field 2 still fills all four fields, and the focus ends on field 3.
    QTest::mouseClick(host.entry->Field(2), Qt::MiddleButton);
    QCOMPARE(host.Fields(), (QStringList{"10", "20", "30", "40"}));
    QCOMPARE(changes.count(), 4);
    QCOMPARE(host.FocusedField(), 3);

    // A number goes into the field like typed digits; anything else not at all.
    host.entry->ClearAddress();
    QApplication::clipboard()->setText(QStringLiteral("7"), QClipboard::Selection);
    // A lone number fills only the field clicked.
    QTest::mouseClick(host.entry->Field(1), Qt::MiddleButton);
    QCOMPARE(host.Fields(), (QStringList{"", "7", "", ""}));
    host.entry->ClearAddress();
    // 400 is out of range, so nothing at all is taken.
    QApplication::clipboard()->setText(QStringLiteral("10.20.30.400"), QClipboard::Selection);
    QTest::mouseClick(host.entry->Field(1), Qt::MiddleButton);
    QVERIFY(host.entry->IsBlank());
}

// A value over 255 becomes 255, and the user is told so at the field.
void AddressEntryTest::tooLargeAValueIsTold() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.entry->setFocus();
    // 10 fills field 0; the third digit of 300 moves the focus to field 2 and field 1 is capped at
    // 255.
    Type("10.300");
    QCOMPARE(host.Fields(), (QStringList{"10", "255", "", ""}));
    auto* balloon = host.entry->findChild<QLabel*>(QStringLiteral("balloon"));
    QVERIFY(balloon && balloon->isVisible());
    QCOMPARE(balloon->text(), QStringLiteral("255 is the largest value for this field."));
    // It stays while the user goes on typing, and goes with the focus.
    Type("1");
    QVERIFY(balloon->isVisible());
    host.after->setFocus();
    QVERIFY(!balloon->isVisible());
}

// The frame looks different while any field has the focus.
void AddressEntryTest::focusShowsOnTheFrame() {
    Host host;
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    host.after->setFocus();
    // The entry is rendered to an image before and after the focus enters field 2.
    const QImage unfocused = host.entry->grab().toImage();
    host.entry->Field(2)->setFocus();
    const QImage focused = host.entry->grab().toImage();
    QCOMPARE(focused.size(), unfocused.size());
    // Only the top three pixel rows of the middle column are compared, so a change there is enough
    // whatever the fields draw.
    const int middle = focused.width() / 2;
    bool differs = false;
    for (int y = 0; y < 3; ++y) differs = differs || focused.pixel(middle, y) != unfocused.pixel(middle, y);
    QVERIFY(differs);
}

static RegisterTest<AddressEntryTest> registration;
#include "AddressEntryTest.moc"
