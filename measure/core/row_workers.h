#pragma once
// Worker threads for the per-frame computations. A picture is cut into row
// bands; the calling thread and the workers take bands until none is left,
// and run() returns when every band is done. The threads stay between
// frames, so a frame costs a wake-up rather than a thread start.

#include <cstddef>
#include <functional>
#include <memory>

namespace zelcam::measure {

class RowWorkers {
public:
    // threads counts the caller; 0 means every core.
    explicit RowWorkers(unsigned threads = 0);
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    unsigned threads() const;

    // task(band) for every band in [0, bands). One run at a time.
    void run(size_t bands, const std::function<void(size_t)>& task);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Rows [first, last) of band `band` when `rows` rows are cut into `bands`.
inline void bandRows(size_t rows, size_t bands, size_t band, size_t& first, size_t& last)
{
    first = rows * band / bands;
    last = rows * (band + 1) / bands;
}

// Runs over the rows of a picture, on the workers when there are any.
void forRowBands(RowWorkers* workers, size_t rows, const std::function<void(size_t first, size_t last)>& task);

} // namespace zelcam::measure
