// Popup layer BeeInfoScreen (placeholder until its screen lands).
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "services/AdService.h"

class BeeInfoScreen : public engine::Layer, public services::AdListener {
public:
    static std::unique_ptr<BeeInfoScreen> create();
    bool init() override;

    /// The tapped bee: its level, its slot's "isBeeUpgrade" flag, row and column.
    void setBeeImage(int level, bool isUpgraded, int row, int col);
    int level() const { return level_; }
    bool upgraded() const { return upgraded_; }
    int row() const { return row_; }
    int col() const { return col_; }

    void adViewDidReceiveAd(const std::string&) override {}
    void adViewDidFailToReceiveAdWithError(const std::string&, const std::string&) override {}
    void adViewWillPresentScreen(const std::string&) override {}
    void adViewDidDismissScreen(const std::string&) override {}
    void adViewWillDismissScreen(const std::string&) override {}
    void adViewWillLeaveApplication(const std::string&) override {}
    void reward(const std::string&, const std::string&, double) override {}

private:
    int level_ = 0;
    bool upgraded_ = false;
    int row_ = 0;
    int col_ = 0;
};
