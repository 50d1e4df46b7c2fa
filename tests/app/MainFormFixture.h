#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "FakeAddressSource.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

// A main window on a machine without a network: FormCreate takes its offline path, so no
// test outside the lab ever sends a packet.
class MainFormTest : public testing::Test {
protected:
    void SetUp() override {
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        auto sound = std::make_unique<RecordingSoundPlayer>();
        Sound = sound.get();
        services.Sound = std::move(sound);
        auto opener = std::make_unique<RecordingDesktopOpener>();
        Opener = opener.get();
        services.Opener = std::move(opener);
        Form = std::make_unique<TsdMainForm>(std::move(services));
    }

    void TearDown() override { Form.reset(); }

    // Shows the window and lets FormShow's one-second wait pass.
    void ShowAndSettle() {
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QTest::qWait(50);
    }

    std::unique_ptr<TsdMainForm> Form;
    RecordingSoundPlayer* Sound = nullptr;
    RecordingDesktopOpener* Opener = nullptr;
};
