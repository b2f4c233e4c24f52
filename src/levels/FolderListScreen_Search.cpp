#include "levels/FolderListScreen.h"

#include <algorithm>
#include <cctype>

namespace {

// The name a record lists, whichever of the two keys of its row holds it.
std::string nameOf(const ItemRecord& record, int row) {
    for (const auto& key : {folderKey(row), fileKey(row)}) {
        if (const auto it = record.find(key); it != record.end()) return it->second.asString();
    }
    return {};
}

}  // namespace

std::string FolderListScreen::lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The folder's rows whose names begin with the typed text, case ignored, taken from the whole
// listing at every change; a found record keeps its name as listed and every other key it has.
void FolderListScreen::searchBarTextDidChange(platform::ui::SearchBar&, const std::string& searchText) {
    if (searchText.empty()) {
        replaceListing(m_tempHolderArray, false);
        return;
    }
    const std::string wanted = lowercased(searchText);
    ItemRecordList found;
    for (std::size_t i = 0; i < m_tempHolderArray.size(); ++i) {
        if (lowercased(nameOf(m_tempHolderArray[i], static_cast<int>(i))).starts_with(wanted)) found.push_back(m_tempHolderArray[i]);
    }
    replaceListing(renumbered(std::move(found)), false);
}

void FolderListScreen::searchBarCancelButtonClicked(platform::ui::SearchBar&) { replaceListing(m_tempHolderArray, false); }
