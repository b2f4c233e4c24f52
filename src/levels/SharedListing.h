#pragma once

#include <cstddef>
#include <memory>

#include "app/state/ItemRecord.h"

// A folder listing held by the rows shown and by the search base at once: a whole listing is kept
// once, however many hold it, and a change copies it only while another holder shares it. A large
// folder's listing is thus never copied on its way to the screen.
class SharedListing {
public:
    SharedListing() = default;
    SharedListing(ItemRecordList records) : m_records(std::make_shared<ItemRecordList>(std::move(records))) {}

    const ItemRecordList& records() const { return m_records ? *m_records : none(); }
    std::size_t size() const { return records().size(); }
    bool empty() const { return records().empty(); }
    // False for a listing never given records (a folder still being listed); an empty answer is given.
    bool answered() const { return static_cast<bool>(m_records); }
    const ItemRecord& operator[](std::size_t index) const { return records()[index]; }
    ItemRecordList::const_iterator begin() const { return records().begin(); }
    ItemRecordList::const_iterator end() const { return records().end(); }

    // The records to change in place; another holder keeps what it held.
    ItemRecordList& edit() {
        if (!m_records) {
            m_records = std::make_shared<ItemRecordList>();
        } else if (m_records.use_count() > 1) {
            m_records = std::make_shared<ItemRecordList>(*m_records);
        }
        return *m_records;
    }
    void push_back(ItemRecord record) { edit().push_back(std::move(record)); }

private:
    static const ItemRecordList& none() {
        static const ItemRecordList empty;
        return empty;
    }

    std::shared_ptr<ItemRecordList> m_records;
};
