#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"

#include <utility>

// Runs work on the model as one step: when it throws, the model is assigned back from a copy
// taken before and the exception passes on unchanged.
template<typename Work>
auto asModelTransaction(IpoFileModel& model, Work&& work) -> decltype(work())
{
    IpoFileModel saved = model;
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        model = std::move(saved);
        throw;
    }
}
