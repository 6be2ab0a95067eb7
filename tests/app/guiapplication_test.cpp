/*
 * Checks that the running application object carries the program's name and version, and that an
 * exception leaving a button's handler ends in a message box while the window stays usable. The
 * tests need qApp to be a GuiApplication already.
 */
#include "guiapplication.h"
#include "version.h"
#include "windowtestsupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

TEST(GuiApplication, NamesTheProgram)
{
    EXPECT_EQ(QCoreApplication::applicationName(), "Strivane");
    EXPECT_EQ(QCoreApplication::applicationVersion(), strivaneVersion);
    EXPECT_TRUE(qobject_cast<GuiApplication *>(qApp));
}

TEST(GuiApplication, AnExceptionFromAHandlerIsShownAndTheWindowGoesOn)
{
    ScriptedDialogs dialogs;
    QWidget window;
    auto *failing = new QPushButton("fail", &window);
    auto *working = new QPushButton("work", &window);
    working->move(0, 40);
    // Chooses the exception: a runtime_error first, whose own text is shown, then a bad_alloc, for
    // which a German sentence is expected.
    bool fail = true;
    int worked = 0;
    QObject::connect(failing, &QPushButton::clicked, [&] {
        if (fail) throw std::runtime_error("Ein-/Ausgabefehler");
        throw std::bad_alloc();
    });
    QObject::connect(working, &QPushButton::clicked, [&] { ++worked; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(failing, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Strivane");
    EXPECT_EQ(dialogs.messages[0].text, "Ein-/Ausgabefehler");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);

    fail = false;
    QTest::mouseClick(failing, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Nicht genügend Arbeitsspeicher.");

    QTest::mouseClick(working, Qt::LeftButton);
    EXPECT_EQ(worked, 1);
    // The exception passed through the button's handling of the mouse release, which must not
    // leave it pressed.
    EXPECT_FALSE(failing->isDown());
}
