/*
 * Turns byte-level bus transactions into register accesses. A write sets the register pointer from
 * its address bytes and hands each whole register to busStore, which filters out stuck and
 * read-only ones before the virtual store; a read sets the pointer through write and fetches with
 * the virtual load. Pointer and selected page outlive a transaction, so an earlier write decides
 * which page a later read sees. peek and poke name their page and bypass both the pointer and the
 * write filter.
 */
#include "sim/camera/chip.h"

#include <utility>

namespace zelcam::sim {

namespace {

uint16_t assemble(std::span<const uint8_t> bytes)
{
    uint16_t value = 0;
    for (uint8_t b : bytes)
        value = static_cast<uint16_t>((value << 8) | b);
    return value;
}

} // namespace

Chip::Chip(std::string name, uint8_t busAddress, RegisterLayout layout, bool paged)
    : name_(std::move(name))
    , busAddress_(busAddress)
    , layout_(layout)
    , paged_(paged)
{
}

unsigned Chip::addressBytes() const
{
    return layout_ == RegisterLayout::Address16Data8 || layout_ == RegisterLayout::Address16Data16 ? 2 : 1;
}

unsigned Chip::dataBytes() const
{
    return layout_ == RegisterLayout::Address8Data16 || layout_ == RegisterLayout::Address16Data16 ? 2 : 1;
}

bool Chip::write(std::span<const uint8_t> bytes)
{
    const unsigned aw = addressBytes();
    const unsigned dw = dataBytes();
    if (bytes.size() < aw)
        return false;
    pointer_ = assemble(bytes.first(aw));
    auto data = bytes.subspan(aw);
    // On an Address8Data16 chip the bytes C8 12 34 56 store 0x1234 in register 0xC8 and leave the
    // pointer at 0xC9.
    while (data.size() >= dw) {
        busStore(pointer_, assemble(data.first(dw)));
        advancePointer();
        data = data.subspan(dw);
    }
    // A trailing part of a register is dropped: registers latch whole.
    return true;
}

bool Chip::read(std::span<const uint8_t> addressBytes, std::span<uint8_t> data)
{
    if (addressBytes.size() < this->addressBytes())
        return false;
    // Bytes beyond the register address would be stored as data before the read starts.
    write(addressBytes);
    const unsigned dw = dataBytes();
    size_t i = 0;
    while (i < data.size()) {
        const uint16_t value = load(page_, pointer_);
        for (unsigned b = dw; b-- > 0 && i < data.size();)
            data[i++] = static_cast<uint8_t>(value >> (8 * b));
        advancePointer();
    }
    return true;
}

void Chip::preset(const RegisterPreset& preset)
{
    poke(preset.reg, preset.value, preset.page);
    // The key includes the page, so the same register stays writable on other pages.
    if (preset.readOnly)
        readOnly_.insert(key(pageFor(preset.page), preset.reg));
}

uint16_t Chip::peek(uint16_t reg, uint16_t page) const
{
    return load(pageFor(page), reg);
}

void Chip::poke(uint16_t reg, uint16_t value, uint16_t page)
{
    store(pageFor(page), reg, value & dataMask());
}

uint16_t Chip::load(uint16_t page, uint16_t reg) const
{
    // Answered from page_ whatever page is asked for, so the selector needs no cell per page.
    if (paged_ && reg == kPageRegister)
        return page_;
    return cell(page, reg);
}

void Chip::store(uint16_t page, uint16_t reg, uint16_t value)
{
    if (paged_ && reg == kPageRegister)
        page_ = value;
    else
        setCell(page, reg, value);
}

uint16_t Chip::cell(uint16_t page, uint16_t reg) const
{
    const auto it = cells_.find(key(page, reg));
    return it == cells_.end() ? 0 : it->second;
}

void Chip::setCell(uint16_t page, uint16_t reg, uint16_t value)
{
    cells_[key(page, reg)] = value;
}

void Chip::busStore(uint16_t reg, uint16_t value)
{
    const uint16_t page = pageFor(page_);
    if (stuck_.contains(reg) || readOnly_.contains(key(page, reg)))
        return;
    store(page, reg, value);
}

void Chip::advancePointer()
{
    // The cast wraps 0xFFFF to 0; one-byte addresses wrap from 0xFF to 0.
    pointer_ = static_cast<uint16_t>(pointer_ + 1);
    if (addressBytes() == 1)
        pointer_ &= 0xFF;
}

} // namespace zelcam::sim
