// Every label that shows an amount stays in its place at every amount the short form writes,
// from 0 to the largest: the counting labels, which pulse by 1.3 while they count, at the
// pulse's peak too. The places are the pictures' pills (Resources/tools/pictures.py).
#include <gtest/gtest.h>

#include "BeeBuyScreen.h"
#include "NumberFormat.h"
#include "ScreenTest.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"

namespace {

using screentest::ScreenTest;

constexpr float kPulsePeak = 1.3f;

// One amount of each width the short form writes: no suffix, then K, M, B and T at their
// widest (the saved file keeps amounts as doubles: 999,999T is 10^18 - 128), and the largest.
constexpr unsigned long long kAmounts[] = {0ULL,
                                           999999ULL,
                                           999999999ULL,
                                           999999999999ULL,
                                           999999999999999ULL,
                                           999999999999999872ULL,
                                           18446744073709551615ULL};

float drawnWidth(const engine::Label* label, float nodeScale = 1.f) {
    return label->getContentSize().width * label->fitScale() * nodeScale;
}

class AmountLabels : public ScreenTest {};

}  // namespace

TEST_F(AmountLabels, FitTheirPlacesAtEveryMagnitude) {
    for (unsigned long long amount : kAmounts) {
        SCOPED_TRACE(convertPrice(amount));
        NativeInterface::setCoin(amount);
        NativeInterface::setJar(amount);
        NativeInterface::setBeePrice(1, amount);
        PlayArea* area = runPlayArea();
        // The top panel's dark pill is 380 wide; the count's pulse grows up and down into the
        // room kept for it above the level bar, not into the pill's ends.
        EXPECT_LE(drawnWidth(area->coinLabel), 380.f);
        // The jar count's cream pill: 118 units clear of its round ends.
        EXPECT_LE(drawnWidth(area->jarLabel, kPulsePeak), 118.f);
        EXPECT_LE(drawnWidth(area->singleBeePriceLabel),
                  area->singleBeeBuyButton->getContentSize().width - 16.f);

        BeeBuyScreen* shop = open(area, BeeBuyScreen::create());
        runtime().advance(0.7);
        // Between the header's coin (right edge x 357) and the close button (left edge x 712),
        // centred at x 512: 300 units.
        EXPECT_LE(drawnWidth(shop->coinLabel(), kPulsePeak), 300.f);
        const engine::Label* price = shop->priceLabel(1);
        EXPECT_EQ(price->getString(), convertPrice(NativeInterface::getBeePrice(1)));
        EXPECT_LE(drawnWidth(price), price->getParent()->getContentSize().width - 24.f);
    }
}
