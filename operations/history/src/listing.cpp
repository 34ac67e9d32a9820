/*
 * Opens a store for listing and passes its records on in parsed form, filtered by user in the
 * query and by printer here. A store that does not exist yet becomes an empty listing instead of a
 * failure.
 */
#include "qtl/history/listing.h"

#include "qtl/history/record_reader.h"
#include "qtl/text.h"

namespace history {

StoreToList OpenListing(StoreOptions options) {
    StoreToList listing{OpenStoreToList(options), false, {}};
    if (listing.opened) {
        listing.file = listing.opened->store.file().string();
    } else if (const std::string& message = listing.opened.message();
               message.starts_with(kNoStoreYet)) {
        listing.nothingYet = true;
        // The message is the prefix followed by the path; sizeof counts the closing zero, hence
        // the minus one.
        listing.file = message.substr(sizeof kNoStoreYet - 1);
    }
    return listing;
}

Status ListReadable(
    const Store& store, const ListingFilter& filter,
    const std::function<bool(const ListedRecord&, const nlohmann::ordered_json&)>& each,
    std::int64_t& unreadable) {
    const std::u16string wanted = filter.printer ? qtl::Utf8ToUtf16(*filter.printer) : u"";
    return store.List(filter.user, [&](const ListedRecord& listed) {
        // Checked before parsing, so a broken record of another printer is not counted as
        // unreadable.
        if (filter.printer &&
            !qtl::EqualsIgnoreCaseUnicode(qtl::Utf8ToUtf16(listed.printer), wanted)) {
            return true;
        }
        const std::optional<nlohmann::ordered_json> record = ReadRecord(listed.json);
        if (!record) {
            ++unreadable;
            return true;
        }
        return each(listed, *record);
    });
}

}  // namespace history
