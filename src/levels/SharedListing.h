#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "state/ItemRecord.h"

// A folder listing held by the rows shown and by the search base at once: a whole listing is kept
// once, however many hold it, and a change copies it only while another holder shares it. A large
// folder's listing is thus never copied on its way to the screen.
//
// A listing may also be given as a number of rows and a way to make one row's record: each record is
// then made the first time it is read, so a folder of many thousand items shows its first rows without
// a record made for every row. Reading the whole list, or changing it, makes the records still missing.
// A read may thus make a record: like the screens that hold it, a listing is used on the main thread only.
class SharedListing {
public:
    using RowMaker = std::function<ItemRecord(std::size_t row)>;

    SharedListing() = default;
    SharedListing(ItemRecordList records) : m_state(std::make_shared<State>()) { m_state->records = std::move(records); }
    SharedListing(std::size_t rows, RowMaker makeRow) : m_state(std::make_shared<State>()) {
        m_state->records.resize(rows);
        m_state->made.assign(rows, false);
        m_state->missing = rows;
        m_state->makeRow = std::move(makeRow);
    }

    const ItemRecordList& records() const {
        if (!m_state) return none();
        makeAll(*m_state);
        return m_state->records;
    }
    std::size_t size() const { return m_state ? m_state->records.size() : 0; }
    bool empty() const { return size() == 0; }
    // False for a listing never given records (a folder still being listed); an empty answer is given.
    bool answered() const { return static_cast<bool>(m_state); }
    const ItemRecord& operator[](std::size_t index) const {
        if (!m_state) return none()[index];
        State& state = *m_state;
        if (state.missing > 0 && !state.made[index]) make(state, index);
        return state.records[index];
    }
    ItemRecordList::const_iterator begin() const { return records().begin(); }
    ItemRecordList::const_iterator end() const { return records().end(); }

    // The records to change in place; another holder keeps what it held.
    ItemRecordList& edit() {
        if (!m_state) {
            m_state = std::make_shared<State>();
        } else if (m_state.use_count() > 1) {
            auto copy = std::make_shared<State>();
            copy->records = records();
            m_state = std::move(copy);
        }
        makeAll(*m_state);
        return m_state->records;
    }
    void push_back(ItemRecord record) { edit().push_back(std::move(record)); }

private:
    // The holders share the records made so far: each row is made once, by whichever reads it first.
    struct State {
        ItemRecordList records;
        std::vector<bool> made;
        std::size_t missing = 0;
        RowMaker makeRow;
    };

    static void make(State& state, std::size_t index) {
        state.records[index] = state.makeRow(index);
        state.made[index] = true;
        if (--state.missing == 0) {
            state.made = {};
            state.makeRow = nullptr;
        }
    }
    static void makeAll(State& state) {
        for (std::size_t index = 0; state.missing > 0 && index < state.records.size(); ++index) {
            if (!state.made[index]) make(state, index);
        }
    }
    static const ItemRecordList& none() {
        static const ItemRecordList empty;
        return empty;
    }

    std::shared_ptr<State> m_state;
};
