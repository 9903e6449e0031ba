// The ring of per-spectrum records of a run (see CQTofISTD.h). Every
// operation takes g_csGlobal.
#include "calibration/CQTofISTD.h"
#include "instance/CDataInstance.h"

#include <mutex>

CAtomProperties::CAtomProperties(int32_t capacity)
    : entries_(static_cast<size_t>(capacity > 0 ? capacity : 1)) {}

void CAtomProperties::Initailize() {
    std::lock_guard lock(g_csGlobal);
    head_ = tail_ = flush_ = mark_ = -1;
    count_ = 0;
    unflushed_ = 0;
    for (AtomPropertyStruct& e : entries_)
        e = AtomPropertyStruct{};
}

int32_t CAtomProperties::Capacity() const {
    std::lock_guard lock(g_csGlobal);
    return static_cast<int32_t>(entries_.size());
}

int32_t CAtomProperties::Head() const {
    std::lock_guard lock(g_csGlobal);
    return head_;
}

int32_t CAtomProperties::Count() const {
    std::lock_guard lock(g_csGlobal);
    return count_;
}

int32_t CAtomProperties::Cursor() const {
    return flush_ < 0 ? head_ : flush_;
}

int32_t CAtomProperties::Unflushed() const {
    std::lock_guard lock(g_csGlobal);
    return unflushed_;
}

// Doubles the ring, keeping every entry in order from the head at 0.
void CAtomProperties::Grow() {
    const int32_t cap = static_cast<int32_t>(entries_.size());
    std::vector<AtomPropertyStruct> grown(entries_.size() * 2);
    const auto moved = [&](int32_t i) { return i < 0 ? i : (i - head_ + cap) % cap; };
    for (int32_t k = 0; k < cap; ++k)
        grown[k] = entries_[(head_ + k) % cap];
    flush_ = moved(flush_);
    mark_ = moved(mark_);
    tail_ = cap - 1;
    head_ = 0;
    entries_ = std::move(grown);
}

int32_t CAtomProperties::AppendAtomProperty(const AtomPropertyStruct& entry, int32_t* index) {
    std::lock_guard lock(g_csGlobal);
    int32_t cap = static_cast<int32_t>(entries_.size());
    int32_t next = (tail_ + 1) % cap;
    if (head_ >= 0 && next == head_) {
        // Full: the oldest entry may go only when it has been flushed.
        if (unflushed_ < cap) {
            head_ = (head_ + 1) % cap;
        } else {
            Grow();
            cap = static_cast<int32_t>(entries_.size());
            next = tail_ + 1;
        }
    }
    AtomPropertyStruct& e = entries_[static_cast<size_t>(next)];
    const int32_t mark = e.mark;
    e = entry;
    e.mark = mark;
    ++count_;
    ++unflushed_;
    tail_ = next;
    if (head_ < 0)
        head_ = 0;
    if (index)
        *index = next;
    return 0;
}

int32_t CAtomProperties::MarkSpectrum() {
    std::lock_guard lock(g_csGlobal);
    const int32_t cap = static_cast<int32_t>(entries_.size());
    mark_ = mark_ < 0 ? 0 : (mark_ + 1) % cap;
    entries_[static_cast<size_t>(mark_)].mark = 1;
    return entries_[static_cast<size_t>(mark_)].m_enunMSMode;
}

int32_t CAtomProperties::UnmarkSpectrum() {
    std::lock_guard lock(g_csGlobal);
    const int32_t cursor = Cursor();
    if (cursor < 0)
        return 0;
    entries_[static_cast<size_t>(cursor)].mark = 0;
    if (unflushed_ > 0)
        --unflushed_;
    flush_ = (cursor + 1) % static_cast<int32_t>(entries_.size());
    return 0;
}

int32_t CAtomProperties::GetTailIRMSpectrum(AtomPropertyStruct* entry, int32_t* index) {
    std::lock_guard lock(g_csGlobal);
    const int32_t cursor = Cursor();
    if (entry) {
        *entry = cursor < 0 ? AtomPropertyStruct{} : entries_[static_cast<size_t>(cursor)];
        entry->mark = 0;
    }
    if (index)
        *index = cursor;
    return 0;
}

int32_t CAtomProperties::UpdateTailIRMCoefficients(double a, double t0) {
    std::lock_guard lock(g_csGlobal);
    const int32_t cursor = Cursor();
    if (cursor >= 0) {
        entries_[static_cast<size_t>(cursor)].CoeffA = a;
        entries_[static_cast<size_t>(cursor)].CoeffT0 = t0;
    }
    return 0;
}

int32_t CAtomProperties::GetHeadIRMMSMode(int32_t* mode) {
    std::lock_guard lock(g_csGlobal);
    const int32_t cursor = Cursor();
    if (mode)
        *mode =
            cursor < 0 ? enumMSMode_MSLevel_MS : entries_[static_cast<size_t>(cursor)].m_enunMSMode;
    return 0;
}

HRESULT CAtomProperties::GetParentCoefficients(int32_t parentId, double* a, double* t0) {
    std::lock_guard lock(g_csGlobal);
    if (flush_ < 0 || head_ < 0)
        return E_FAIL;
    const int32_t cap = static_cast<int32_t>(entries_.size());
    // From the entry before the cursor back to the head, wrapping.
    for (int32_t i = (flush_ - 1 + cap) % cap;; i = (i - 1 + cap) % cap) {
        const AtomPropertyStruct& e = entries_[static_cast<size_t>(i)];
        if (e.m_enunMSMode == enumMSMode_MSLevel_MS && e.ParentId == parentId) {
            if (a)
                *a = e.CoeffA;
            if (t0)
                *t0 = e.CoeffT0;
            return S_OK;
        }
        if (i == head_ || i == flush_)
            break;
    }
    return E_FAIL;
}
