// frequency_model.cpp - adaptive frequency model of a small alphabet.
#include "coder/frequency_model.h"

namespace vorn {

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
  const int32_t n = model->symbolCount;
  uint32_t* frequency = model->frequency;
  uint32_t* cumulative = model->cumulative;

  // Halve every count, rounding up, once the total has reached the limit.
  if (cumulative[0] >= kModelRescaleTotal) {
    uint32_t sum = 0;
    for (int32_t i = n; i >= 1; --i) {
      cumulative[i] = sum;
      frequency[i] = (frequency[i] + 1) >> 1;
      sum += frequency[i];
    }
    cumulative[0] = sum;
  }

  // Move the symbol to the first position of its run of equal counts;
  // frequency[0] is 0, so the walk ends at position 1 at the latest.
  int32_t i = p;
  while (frequency[i - 1] == frequency[i]) --i;
  if (i < p) {
    const int32_t a = model->indexToSymbol[p];
    const int32_t b = model->indexToSymbol[i];
    model->indexToSymbol[i] = a;
    model->indexToSymbol[p] = b;
    model->symbolToIndex[a] = i;
    model->symbolToIndex[b] = p;
  }

  frequency[i] += 1;
  for (int32_t k = i - 1; k >= 0; --k) cumulative[k] += 1;
}

int32_t destroyModel(const HostServices& host, FrequencyModel* model) {
  hostFree(host, model->frequency);
  hostFree(host, model->indexToSymbol);
  hostFree(host, model->symbolToIndex);
  hostFree(host, model->cumulative);
  return VORN_OK;
}

}  // namespace vorn
