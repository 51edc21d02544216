#pragma once
// One device on the two-wire bus behind the bridge: a register file reached
// with 8- or 16-bit register addresses, holding 8- or 16-bit registers,
// optionally split into pages by a page register.
//
// Transactions are modelled at the byte level as the bus carries them: a
// write is the register address followed by data, both most significant byte
// first, and the chip's register pointer advances after every register. So a
// request whose widths differ from the chip's does what it would do on the
// wire (a 16-bit read of an 8-bit-data chip returns a register pair, a
// one-byte data write to a 16-bit register is dropped).

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>

namespace zelcam::sim {

enum class RegisterLayout {
    Address8Data8,
    Address8Data16,
    Address16Data8,
    Address16Data16,
};

// A register's value at power-up. A read-only register keeps it whatever is
// written (identification registers).
struct RegisterPreset {
    uint16_t reg = 0;
    uint16_t value = 0;
    bool readOnly = false;
    uint16_t page = 0;
};

class Chip {
public:
    // The register that selects the page on a paged chip; it is on every page.
    static constexpr uint16_t kPageRegister = 0xF0;

    Chip(std::string name, uint8_t busAddress, RegisterLayout layout, bool paged);
    virtual ~Chip() = default;
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    const std::string& name() const { return name_; }
    uint8_t busAddress() const { return busAddress_; }
    RegisterLayout layout() const { return layout_; }
    bool isPaged() const { return paged_; }
    unsigned addressBytes() const;
    unsigned dataBytes() const;

    // A write transaction (address bytes, then data). false: not acknowledged.
    bool write(std::span<const uint8_t> bytes);
    // A write of addressBytes followed by a read of data.size() bytes. A chip
    // refuses a read whose address phase is shorter than its register address.
    bool read(std::span<const uint8_t> addressBytes, std::span<uint8_t> data);

    void preset(const RegisterPreset& preset);
    // What a bus read of reg on page would see, without touching the pointer.
    // The page is ignored on an unpaged chip.
    uint16_t peek(uint16_t reg, uint16_t page = 0) const;
    // Sets a register as the chip itself would, read-only or not.
    void poke(uint16_t reg, uint16_t value, uint16_t page = 0);
    uint16_t currentPage() const { return page_; }

    // A stuck register ignores bus writes on every page until released.
    void stick(uint16_t reg) { stuck_.insert(reg); }
    void releaseStuck() { stuck_.clear(); }

protected:
    // Register access below the bus; derived chips add registers with
    // behaviour. The page is 0 on an unpaged chip.
    virtual uint16_t load(uint16_t page, uint16_t reg) const;
    virtual void store(uint16_t page, uint16_t reg, uint16_t value);

    uint16_t cell(uint16_t page, uint16_t reg) const;
    void setCell(uint16_t page, uint16_t reg, uint16_t value);
    uint16_t dataMask() const { return dataBytes() == 1 ? 0xFF : 0xFFFF; }

private:
    static uint32_t key(uint16_t page, uint16_t reg) { return (uint32_t { page } << 16) | reg; }
    uint16_t pageFor(uint16_t page) const { return paged_ ? page : 0; }
    void busStore(uint16_t reg, uint16_t value);
    void advancePointer();

    std::string name_;
    uint8_t busAddress_;
    RegisterLayout layout_;
    bool paged_;
    uint16_t page_ = 0;
    uint16_t pointer_ = 0;
    std::map<uint32_t, uint16_t> cells_;
    std::set<uint32_t> readOnly_;
    std::set<uint16_t> stuck_;
};

} // namespace zelcam::sim
