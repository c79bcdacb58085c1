/*
 * Chains caller-owned links, newest first, so entering one allocates nothing.
 */
#include "runtime/finalisation.h"

namespace trelvane {

namespace {

FinalisationLink* first_entered = nullptr;

}  // namespace

void enter_finalisation_list(FinalisationLink& link, void (*forget)(void*), void* kept) {
    // Entering the head again would make it its own next_, an endless walk.
    if (link.entered()) return;
    link.forget_ = forget;
    link.kept_ = kept;
    link.next_ = first_entered;
    first_entered = &link;
}

void forget_finalised_runtime() {
    // next_ is read after the callback, which must therefore leave the link intact.
    for (FinalisationLink* link = first_entered; link != nullptr; link = link->next_)
        link->forget_(link->kept_);
}

}  // namespace trelvane
