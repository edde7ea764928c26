#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShowEvent>

#include "platform/ui/NoTypeInformation.h"
#include "ui/UiWorld.h"

namespace {

// The window's filter sees every object's events, including objects of libraries built
// without type information (the web engine's page items), and takes them as they are.
TEST(ForeignObjectTest, TheWindowsFilterTakesEventsOfObjectsWithoutTypeInformation) {
    ui_test::UiWorld world;
    world.window->makeKeyAndVisible();
    auto object = makeObjectWithoutTypeInformation();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QShowEvent shown;
    // Not the window's: neither goes back nor is eaten.
    EXPECT_FALSE(QCoreApplication::sendEvent(object.get(), &escape));
    EXPECT_FALSE(QCoreApplication::sendEvent(object.get(), &shown));
}

}  // namespace
