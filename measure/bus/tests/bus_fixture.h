#pragma once
// A private registry in which COM2 leads to a simulated block at bus
// address 5, and the program's records and bus, the port not yet open.

#include <gtest/gtest.h>

#include <memory>

#include "measure/bus/prtprocs.h"
#include "measure/core/state.h"
#include "platform/kernel/tests/registry_fixture.h"
#include "platform/serial/portmap.h"
#include "sim/powerblock/powerblock.h"

class PowerBlockFixture : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        block_ = std::make_unique<zelcam::sim::PowerBlock>(5);
        ASSERT_TRUE(block_->ok());
        ASSERT_TRUE(zelcam::serial::setDevicePath(2, block_->devicePath()));
        state_.Bus.PowerBlockAddress = 5;
    }
    void TearDown() override
    {
        bus_.ClosePort();
        block_.reset();
        RegistryFixture::TearDown();
    }

    std::unique_ptr<zelcam::sim::PowerBlock> block_;
    zelcam::measure::MeasureState state_;
    zelcam::measure::SerialBus bus_ { state_.Bus };
};
