// The running Windows, described once per process: the display name that the "/state" element
// reports, an edition and a build text, and the version numbers behind them (the USB connection
// reads major and minor to decide whether a soft reset is possible).
#pragma once

#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>

// Product types of the extended version record.
enum class ProductType : uint8_t
{
    None = 0,
    Workstation = 1,
    DomainController = 2,
    Server = 3,
};

struct OSVersionInfo
{
    OString name;
    OString edition; // empty when no rule gives one
    OString buildText;
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    OString servicePack;
    DWORD servicePackMajor = 0;
    DWORD platformId = 0;
    ProductType productType = ProductType::None;
};

// The record, built on the first call that GetVersionExW answers; read-only afterwards. Until
// then (GetVersionExW failed) the record is empty and the next call tries again.
const OSVersionInfo& GetOSVersionInfo();

// The description of one extended version record; metric answers GetSystemMetrics.
using SystemMetricFunction = int(WINAPI*)(int index);
OSVersionInfo DescribeWindows(const OSVERSIONINFOEXW& version, SystemMetricFunction metric);
