// Names that hold right-to-left text or bidirectional controls reorder nothing around them in
// the monitor's table; plain names are shown as they are.
#include <gtest/gtest.h>

#include "IsolatedText.h"
#include "MonitorHostModel.h"

namespace {

TEST(IsolatedText, OnlyNamesThatCouldReorderTheirSurroundingsAreIsolated) {
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    EXPECT_EQ(IsolatedText("router.lab"), QStringLiteral("router.lab"));
    EXPECT_EQ(IsolatedText("caf\xc3\xa9.lab"), QStringLiteral("caf\u00e9.lab"));
    EXPECT_EQ(IsolatedText("evil\xe2\x80\xae"
                           "bal.lab"),
              fsi + QStringLiteral("evil\u202ebal.lab") + pdi);
    EXPECT_EQ(IsolatedText("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.lab"),
              fsi + QStringLiteral("\u05e9\u05dc\u05d5\u05dd.lab") + pdi);
    // Bytes that are not UTF-8 stay visible.
    EXPECT_EQ(IsolatedText("bad\xff.lab"), QStringLiteral("bad\\xff.lab"));
}

TEST(IsolatedText, TheHostTableIsolatesANameBesideItsAddress) {
    MonitorHostModel model;
    MonitorHostModel::Row row;
    row.host = "evil\xe2\x80\xae"
               "bal.lab";
    row.address = "198.51.100.20";
    model.SetRows({row}, 0);
    EXPECT_EQ(model.Text(0, MonitorHostModel::Host),
              QStringLiteral("198.51.100.20  \u2068evil\u202ebal.lab\u2069"));
}

} // namespace
