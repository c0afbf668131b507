// frequency_model.cpp - adaptive frequency model of a small alphabet.
#include "coder/frequency_model.h"

#include "coder/model_update.h"

namespace vorn {

// Keeps the adaptive counts from which the arithmetic coder takes each symbol's interval.
// createModel starts every symbol at a count of 1, updateModel raises one count per coded symbol,
// and destroyModel releases the arrays. Encoder and decoder must make the same updates in the same
// order, or their intervals differ.
int32_t createModel(const HostServices& host, FrequencyModel* model,
                    int32_t n) {
  model->symbolCount = n;
  model->symbolToIndex = nullptr;
  model->indexToSymbol = nullptr;
  model->frequency = nullptr;
  model->cumulative = nullptr;

  const uint32_t count = static_cast<uint32_t>(n);
  model->symbolToIndex = static_cast<int32_t*>(hostAlloc(host, 4 * count));
  if (model->symbolToIndex == nullptr) {
    model->symbolCount = 0;
    return VORN_ERR_MEMORY;
  }
  // One entry more than symbolToIndex, since positions run from 1 to n but symbols from 0 to n -
  // 1.
  model->indexToSymbol = static_cast<int32_t*>(hostAlloc(host, 4 * count + 4));
  if (model->indexToSymbol == nullptr) {
    hostFree(host, model->symbolToIndex);
    model->symbolToIndex = nullptr;
    model->symbolCount = 0;
    return VORN_ERR_MEMORY;
  }
  model->frequency = static_cast<uint32_t*>(hostAlloc(host, 4 * count + 4));
  if (model->frequency == nullptr) {
    hostFree(host, model->indexToSymbol);
    hostFree(host, model->symbolToIndex);
    model->indexToSymbol = nullptr;
    model->symbolToIndex = nullptr;
    model->symbolCount = 0;
    return VORN_ERR_MEMORY;
  }
  model->cumulative = static_cast<uint32_t*>(hostAlloc(host, 4 * count + 4));
  if (model->cumulative == nullptr) {
    hostFree(host, model->frequency);
    hostFree(host, model->indexToSymbol);
    hostFree(host, model->symbolToIndex);
    model->frequency = nullptr;
    model->indexToSymbol = nullptr;
    model->symbolToIndex = nullptr;
    model->symbolCount = 0;
    return VORN_ERR_MEMORY;
  }

  // Symbol s at position s + 1, every count 1.
  model->cumulative[n] = 0;
  // Runs downwards because each cumulative entry builds on the one after it; n = 9 gives 9, 8, ...
  // 0.
  for (int32_t i = n; i >= 1; --i) {
    model->symbolToIndex[i - 1] = i;
    model->indexToSymbol[i] = i - 1;
    model->frequency[i] = 1;
    model->cumulative[i - 1] = model->frequency[i] + model->cumulative[i];
  }
  model->frequency[0] = 0;
  return VORN_OK;
}

void updateModel(FrequencyModel* model, int32_t p) {
  rescaleWhenFull(*model);
  // Raising the first of several equal counts keeps the order falling. With counts 3, 2, 2, 1 and
  // p = 3, i is 2: the counts become 3, 3, 2, 1 and cumulative goes from 8, 5, 3, 1, 0 to 9, 6, 3,
  // 1, 0.
  const int32_t i = moveToFrontOfItsCount(*model, p);
  model->frequency[i] += 1;
  // Every position before i owns one count more above it; the fast form of
  // this step is countModel (fast_model.h).
  for (int32_t k = i - 1; k >= 0; --k) model->cumulative[k] += 1;
}

// Leaves the pointers and symbolCount unchanged, so the model needs createModel before further
// use.
int32_t destroyModel(const HostServices& host, FrequencyModel* model) {
  hostFree(host, model->frequency);
  hostFree(host, model->indexToSymbol);
  hostFree(host, model->symbolToIndex);
  hostFree(host, model->cumulative);
  return VORN_OK;
}

}  // namespace vorn
