/*
 * Reads the deals document into a DealsSet and decides which deals are worth showing. A deal
 * counts when its end date has not passed, its prices give a discount and it has a buy address;
 * selectShownDeals keeps such deals in feed order up to the cap, skipping the product itself.
 */
#include "online/PromotionInfo.h"

#include <cmath>
#include <ctime>

namespace cmn
{
PromotionInfo::Deal::Deal (const juce::DynamicObject& object)
{
    const std::pair<const char*, juce::String*> fields[] = {
        { "id", &id }, { "name", &name }, { "descr", &descr }, { "until", &until },
        { "reg_price", &regPrice }, { "new_price", &newPrice }, { "bk_url", &bkUrl },
        { "thumb_url", &thumbUrl }, { "buy_url", &buyUrl }, { "info_url", &infoUrl },
    };

    // Each listed key is copied as text; a missing key gives an empty string.
    for (auto& [key, field] : fields)
        *field = object.getProperty (key).toString();
}

juce::int64 PromotionInfo::Deal::getUntilTime() const
{
    auto p = until.getCharPointer();

    auto readDigits = [&p] (int count, int& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i, ++p)
        {
            if (*p < '0' || *p > '9')
                return false;
            value = value * 10 + (int) (*p - '0');
        }
        return true;
    };

    auto skipDash = [&p] { if (*p == '-') ++p; };

    int year = 0, month = 0, day = 0;
    // Expects a four-digit year, a two-digit month and a two-digit day, with an optional dash
    // after year and month; a non-digit inside a field or a month of 0 gives 0.
    if (! readDigits (4, year))
        return 0;
    skipDash();
    if (! readDigits (2, month))
        return 0;
    skipDash();
    if (! readDigits (2, day) || month < 1)
        return 0;

    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // The deal ends at 23:59 local time on its last day; tm_isdst -1 lets mktime decide daylight
    // saving.
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_isdst = -1;

    const auto seconds = std::mktime (&t);
    return seconds == (std::time_t) -1 ? 0 : (juce::int64) seconds * 1000;
}

bool PromotionInfo::Deal::isValid (juce::int64 nowMs) const
{
    // More than a full second must remain; an unreadable date gives 0 and so never passes.
    return (getUntilTime() - nowMs) / 1000 > 0
        && getDiscountPercent() > 0
        && buyUrl.isNotEmpty();
}

int PromotionInfo::Deal::getDiscountPercent() const
{
    auto price = [] (const juce::String& text)
    {
        return text.removeCharacters ("$%^&@!").getDoubleValue();
    };

    const auto regular = price (regPrice);
    const auto offered = price (newPrice);

    // A regular price of 0 (or none) gives no ratio at all: no discount.
    if (! (regular > 0.0) || ! std::isfinite (offered))
        return 0;

    const auto ratio = (float) offered * 100.0f / (float) regular;
    if (! std::isfinite (ratio))
        return 0;

    // The paid share is rounded to the nearest multiple of 5 before subtracting: 29.99 against 49
    // is 61.2%, read as 61, then 60, so the discount is 40.
    const auto paid = (int) std::nearbyint (juce::jlimit (-1.0e6f, 1.0e6f, ratio));
    return 100 - ((paid + 2) / 5 * 5);
}

std::vector<PromotionInfo::Deal> PromotionInfo::selectShownDeals (const std::vector<Deal>& deals, const juce::String& ownProduct,
                                                                  juce::int64 nowMs)
{
    std::vector<Deal> shown;
    for (auto& deal : deals)
    {
        if (shown.size() == maxShownDeals)
            break;
        if (deal.isValid (nowMs) && deal.id != ownProduct)
            shown.push_back (deal);
    }
    return shown;
}

bool PromotionInfo::readDealsSet (const juce::var& document, DealsSet& set)
{
    if (! document.isObject())
        return false;

    const auto id = document["deals_id"].toString();
    const auto& list = document["deals"];
    if (id.isEmpty() || ! list.isArray())
        return false;

    DealsSet read;
    read.id = id;
    read.name = document["deals_name"].toString();

    // Elements that are not objects are skipped; set is assigned only after the document passed
    // every check, so a false result leaves it as it was.
    for (auto& element : *list.getArray())
        if (auto* object = element.getDynamicObject())
            read.deals.emplace_back (*object);

    set = std::move (read);
    return true;
}
} // namespace cmn
