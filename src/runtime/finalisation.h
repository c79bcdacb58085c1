// What the module keeps of a runtime past a call, and its forgetting when
// that runtime is finalised.
//
// Every cache, and every object or pointer that the module keeps between
// calls, enters one list of the process (its own link, below) the first time
// it is filled, on the fill's path and never on a read's. The finalisation
// of a runtime empties everything on the list: nothing is then left that
// points into that runtime, holds one of its objects or one of its versions,
// so nothing can match, be read or be released in a runtime initialised
// later, whatever versions and addresses that one gives out. Nothing is
// released: it all went with the runtime. What once entered stays on the
// list for the life of the process and is emptied at every finalisation.
#pragma once

namespace trelvane {

// A kept thing's place on the list. Its own: assigning the thing a new value
// (a fill, or the emptying) leaves the place as it is.
class FinalisationLink {
public:
    constexpr FinalisationLink() noexcept = default;
    FinalisationLink(const FinalisationLink&) noexcept {}
    FinalisationLink& operator=(const FinalisationLink&) noexcept { return *this; }

    bool entered() const noexcept { return forget_ != nullptr; }

private:
    friend void enter_finalisation_list(FinalisationLink&, void (*)(void*), void*);
    friend void forget_finalised_runtime();

    void (*forget_)(void*) = nullptr;
    void* kept_ = nullptr;
    FinalisationLink* next_ = nullptr;
};

// Puts `link` on the list, once: each finalisation then calls forget(kept).
void enter_finalisation_list(FinalisationLink& link, void (*forget)(void*), void* kept);

// Puts `kept`, which has its link in `finalisation`, on the list, once; each
// finalisation gives it its default value.
template <typename Kept>
inline void forget_at_finalisation(Kept& kept) {
    if (kept.finalisation.entered()) return;
    enter_finalisation_list(
        kept.finalisation, [](void* held) { *static_cast<Kept*>(held) = Kept(); }, &kept);
}

// Empties everything on the list. Called at the end of the runtime's
// finalisation, when no object of it is left.
void forget_finalised_runtime();

}  // namespace trelvane
