/*
 * Translates the event names a printer reports into status-text message numbers, with one shared
 * mapper for each family code. A caller asks GetPrinterEventCodeMapper for its family's mapper,
 * which is built from the constant table on the first request and served from the process-wide
 * cache afterwards. It then passes event names to GetEventCode, which searches the map that the
 * constructor filled through Insert. Two kinds of lock are involved: the cache's own covers
 * finding and creating mappers, while each mapper's lock covers its lookups. Neither is taken
 * while the other is held.
 */
#include "status/PrinterEventCodeMapper.h"

#include "core/sync/OSynchronizer.h"

#include <iterator>

namespace
{

// One row of a family's table. The rows are compile-time constants; a mapper's constructor copies
// them into its map, so lookups never scan the table itself.
struct EventCode
{
    // Points to a string literal, so it stays valid for the life of the module. Insert builds an
    // OString from it for the map's key.
    const char* name;
    // Several names may share a number, so the mapping can't be reversed: 14022 stands for six
    // names, among them "RibbonBreak" and "WebbingError".
    uint32_t messageId;
};

// The device events of the family "VJT" as its printers name them, with the status-text message
// that describes each.
constexpr EventCode kVjtEventCodes[] = {
    {"LabelStockAbsent", 14006},
    {"LabelStockExhausted", 14006},
    {"IntegraRibbonRemoval", 14008},
    {"InkCartridgeEmpty", 14010},
    {"IntegraEndOfRibbonReel", 14022},
    {"IntegraRibbonBreak", 14022},
    {"RibbonBreak", 14022},
    {"RibbonBreakPPPI", 14022},
    {"WebbingError", 14022},
    {"WebbingErrorPPPI", 14022},
    {"IntegraAuthenticationFailure", 14024},
    {"IntegraNoPrinthead", 14024},
    {"IntegraPrintheadNotConfigured", 14024},
    {"IntegraPrintheadResistanceCalibrationError", 14024},
    {"IntegraPrintRollerWidthRequired", 14024},
    {"PrintheadPositionOpenCircuit", 14024},
    {"PrintheadPositionShortToGround", 14024},
    {"PrintheadPositionTemperatureShutdown", 14024},
    {"IntegraPrintheadOverTemperature", 14056},
    {"PrintheadOverTemperature", 14056},
    {"LabelBreak", 14059},
    {"ASArmNotReady", 14061},
    {"ASCylInNotDetected", 14061},
    {"ASIgnoredApplyWarning", 14061},
    {"ASReadySensorDetected", 14061},
    {"FOPArmNotReady", 14061},
    {"FOPArmOutWarning", 14061},
    {"FOPCylinderPositionError", 14061},
    {"FOPCylInNotDetected", 14061},
    {"FOPCylReadyObstruction", 14061},
    {"TampCylinderPositionError", 14061},
    {"TampPadSenseDetected", 14061},
    {"PowerFailure", 14065},
    {"SDCardCapacityFull", 14069},
    {"LabelStockLow", 14070},
    {"IntegraLowRibbon", 14071},
    {"LowRibbon", 14071},
    {"LowRibbonPPPI", 14071},
    {"InkCartridgeLow", 14073},
    {"RTCDeviceError", 14077},
    {"IntegraIncorrectPrintRegistration", 14160},
    {"LocalPHDAbsent", 14163},
    {"IntegraThermistorFault", 14165},
    {"ThermistorFault", 14165},
    {"ThermistorFaultPPPI", 14165},
    {"ThermistorShortCircuitFault", 14165},
    {"ThermistorOpenCircuitFault", 14165},
    {"CalibrationFeedRequired", 14170},
    {"InkCartridgeExpired", 14192},
    {"MakeupCartridgeLow", 14196},
    {"ProtocolError", 14214},
    {"CommunicationsError", 14215},
    {"APLFormatError", 14216},
    {"APLMissingFile", 14216},
    {"APLParserError", 14216},
    {"IntegraPrintheadVoltsOutOfRange", 14217},
    {"IntegraPrintheadPosition", 14219},
    {"IntegraResolutionMismatch", 14220},
    {"PrintheadWidthChanged", 14221},
    {"PrintheadVoltsFault", 14222},
    {"PrintheadVoltsOutOfRange", 14222},
    {"SetPrintheadResistance", 14223},
    {"GapSensorCalibration", 14224},
    {"IntegraMotorVoltsOutOfRange", 14225},
    {"IntegraLabelCreep", 14226},
    {"IntegraLabelEncoder", 14226},
    {"IntegraLabelFeed", 14226},
    {"SupplySensor", 14227},
    {"IntegraRibbonSensorError", 14228},
    {"IntegraRibbonCalibrationFailed", 14229},
    {"IntegraRibbonDriveOpenCircuit", 14230},
    {"IntegraRibbonDriveShortToGround", 14230},
    {"IntegraRibbonDriveTemperatureShutdown", 14230},
    {"IntegraRibbonPathInterference", 14230},
    {"IntegraRibbonPullThrough", 14230},
    {"RibbonMotorCharacterizationRequired", 14231},
    {"RewindCalibration", 14232},
    {"CrashStop", 14233},
    {"DancingArmPosition", 14233},
    {"SlotSensorDetection", 14233},
    {"BrakeControlOpenCircuit", 14234},
    {"BrakeControlShortToGround", 14234},
    {"BrakeControlTemperatureShutdown", 14234},
    {"BarcodesToVerifyQueueEmpty", 14235},
    {"ConsecutiveNoReads", 14236},
    {"ConsecutiveWrongReads", 14236},
    {"DriverImageSwitchFailed", 14237},
    {"ImageSwitchFailed", 14237},
    {"ImageUpdateFailure", 14238},
    {"AvoidanceDateHit", 14239},
    {"CorruptRecordData", 14239},
    {"CyclicSourceFieldReference", 14239},
    {"MissingSourceField", 14239},
    {"MultipleTransmissionFields", 14239},
    {"NoDrawingSupport", 14239},
    {"NoParagraphSupport", 14239},
    {"NoPriceFieldSupport", 14239},
    {"NoTransmittedFieldSupport", 14239},
    {"NotSupportedLineSetupFile", 14239},
    {"IntegraIgnoredPrints", 14240},
    {"Abort", 14241},
    {"ExternalError", 14242},
    {"IntegraEmergencyStop", 14243},
    {"IntegraPrintCycleError", 14244},
    {"PrintCycleError", 14244},
    {"PrintCycleFailure", 14244},
    {"LoggingSpaceCFRLimit", 14245},
    {"LoginAttemptsExceeded", 14245},
    {"LogSaveFailed", 14245},
    {"LogSpaceExhausted", 14245},
    {"MasterAbsent", 14246},
    {"NoLineSelectedFault", 14247},
    {"PrintLimitReached", 14248},
    {"PrintQueueOverFlow", 14249},
    {"StatusUpdateFailure", 14250},
    {"TampNoProductDetected", 14251},
    {"ProductionDisabledFault", 14252},
    {"CountExpired", 14253},
    {"CheckSetup", 14254},
    {"CalibrationFailedPPPI", 14255},
    {"HeadCrash", 14256},
    {"HeadCrashPPPI", 14256},
    {"MotorVoltsOutOfRange", 14257},
    {"PerformMotorCalibration", 14258},
    {"PerformMotorCalibrationPPPI", 14258},
    {"MotorCalibrationOffset", 14259},
    {"OpticalCalibrationDirty", 14260},
    {"OpticalCalibrationDirtyPPPI", 14260},
    {"ZeroProductException", 14261},
    {"ZeroSpeedException", 14262},
    {"FlatBattery", 14263},
    {"TimeInvalid", 14264},
    {"SDCardWriteError", 14265},
    {"AppID23ShouldContainLengthDigit", 14266},
    {"AppIDIsNotNumeric", 14266},
    {"BarcodeContainsInvalidCharacters", 14266},
    {"DMBarcodeDataTooLong", 14266},
    {"DMBarcodeEncodeFailure", 14266},
    {"EanDataLongerThan48Chars", 14266},
    {"EanFieldHasInvalidLength", 14266},
    {"EanFieldValueIsOutOfRange", 14266},
    {"EanNotEnoughCharsForNextAppID", 14266},
    {"EanOver165mm", 14266},
    {"PDF417TooMuchDataForRows", 14266},
    {"QRBarcodeDataTooLong", 14266},
    {"ShouldContainDecimalPointSpecifier", 14266},
    {"VariableLenFieldShouldNotBeTerminated", 14266},
    {"BarcodeHeightIncorrect", 14267},
    {"BarcodeLengthIncorrect", 14267},
    {"DMBarcodeECCInvalid", 14267},
    {"DMBarcodeUndefinedID", 14267},
    {"InvalidNumberOfPDF417Columns", 14267},
    {"InvalidNumberOfPDF417Rows", 14267},
    {"BarcodeInvalidCheckDigit", 14268},
    {"EanFieldInvalidOrMissingCheckDigit", 14268},
    {"BarcodeOverrunsImageBounds", 14269},
    {"BarcodeSymbologyNotInstalled", 14270},
    {"DMBarcodeDesignUnimplemented", 14271},
    {"DMBarcodeSizeInvalid", 14272},
    {"InvalidChecksumData", 14273},
    {"InvalidUserConcession", 14274},
    {"NoChainedDateSupport", 14274},
    {"NoDateRoundingSupport", 14274},
    {"InvalidGlobalCountValue", 14275},
    {"NoCounterSupport", 14275},
    {"DuplicateFieldNames", 14276},
    {"FailedToRenderLogo", 14277},
    {"GraphicsComponentNotInstalled", 14277},
    {"NoLogoSupport", 14277},
    {"InkSystemHumidityStatus", 14278},
    {"CiffImportFailed", 14279},
    {"FNFCouldNotLoadCiff", 14279},
    {"JobLoadFailed", 14279},
    {"FontLoadFailed", 14280},
    {"CorruptedFileDetected", 14281},
    {"CannotSetOrientation", 14282},
    {"InvalidJobFile", 14283},
    {"DataFileComplete", 14284},
    {"DataFileMissing", 14285},
    {"MakeupCartridgeExpired", 14286},
    {"SDCardCapacity", 14287},
    {"AirPumpStalled", 14288},
    {"InkPumpDriveNearMax", 14289},
    {"InkPumpPressureLow", 14290},
    {"InkPumpStalled", 14291},
    {"InkPumpWarning", 14292},
    {"InkPumpFault", 14293},
    {"MakeupTankLevelHigh", 14294},
    {"MakeupTankLevelLow", 14295},
    {"MakeupTankEmpty", 14296},
    {"MakeupTankEmptyFault", 14296},
    {"MakeupTankLevelError", 14297},
    {"MakeupTankOutOfRangeError", 14298},
    {"MixerTankLevelHigh", 14299},
    {"MixerTankLevelLow", 14300},
    {"MixerTankEmpty", 14301},
    {"MixerTankEmptyFault", 14301},
    {"MixerTankLevelError", 14302},
    {"MixerTankTemperatureError", 14303},
    {"MixerTankOutOfRangeError", 14304},
};
// Stops the build when a row is added or dropped without changing this count. It checks the number
// of rows only; a name entered twice would still compile, and the later row's number would win in
// Insert.
static_assert(std::size(kVjtEventCodes) == 200);

// The mapper for the one family that has a table here. It supplies the contents and the lock,
// while the base class does the searching.
class PrinterEventCodeMapper_VJT final : public PrinterEventCodeMapper
{
public:
    // Fills the map without taking the lock, which is sound because no other thread can reach the
    // object until GetPrinterEventCodeMapper has finished making it.
    PrinterEventCodeMapper_VJT()
    {
        for (const EventCode& entry : kVjtEventCodes)
            Insert(entry.name, entry.messageId);
    }

protected:
    // Hands the base class this object's lock, so that GetEventCode can be written once for all
    // families.
    OCriticalSection& GetLock() override { return m_lock; }

private:
    // Belongs to one mapper, so lookups in different mappers don't wait for each other.
    OCriticalSection m_lock;
};

// Made before DllMain runs and kept for the life of the process, so that every port of a family
// shares one mapper.
struct MapperCache
{
    struct ByCompare
    {
        // Equal strings give false in both directions, as std::map needs in order to treat two
        // keys as the same.
        bool operator()(const OString& a, const OString& b) const { return a.Compare(b) < 0; }
    };

    // Must be held from the search to the insertion, not just around each of them.
    OCriticalSection lock;
    // Never holds a null pointer, since an unknown family returns before anything is inserted. The
    // reference kept here keeps a mapper alive after the last port has let go of it.
    std::map<OString, std::shared_ptr<PrinterEventCodeMapper>, ByCompare> mappers;
};

// Has a constructor that runs at load time, so static initializers in other source files must not
// ask for a mapper: their order relative to this one is not fixed.
MapperCache g_mapperCache;

} // namespace

PrinterEventCodeMapper::~PrinterEventCodeMapper() = default;

// Returns false for an unknown name and leaves *messageId as it was, so the caller must test the
// result or set a default first. On a hit the pointer is written without a check and must not be
// null. For example, "LabelStockLow" gives true and 14070.
bool PrinterEventCodeMapper::GetEventCode(const OString& eventName, uint32_t* messageId)
{
    // Held until return, so the number is copied out before the lock is released and no iterator
    // outlives it.
    const OScopedLock lock(GetLock());
    const auto found = m_codes.find(eventName);
    if (found == m_codes.end())
        return false;
    *messageId = found->second;
    return true;
}

// Takes no lock itself; a caller that adds names to a mapper already in use would have to hold
// GetLock(). A name already present gets the new number instead of being refused.
void PrinterEventCodeMapper::Insert(const char* eventName, uint32_t messageId)
{
    m_codes[OString(eventName)] = messageId;
}

// Returns null for a family without a table, so callers must check before use. That outcome isn't
// cached: an unknown code goes through the search and the comparison again on each call.
std::shared_ptr<PrinterEventCodeMapper> GetPrinterEventCodeMapper(const OString& familyCode)
{
    MapperCache& cache = g_mapperCache;
    // Covers the construction below as well. Without that, two ports asking for the same new code
    // at once could each miss in the search and build a mapper, and one would end up with a copy
    // the cache doesn't hold.
    const OScopedLock lock(cache.lock);
    if (const auto found = cache.mappers.find(familyCode); found != cache.mappers.end())
        return found->second;
    // Each spelling of the family code gets a mapper of its own: the key is the code as given.
    if (familyCode.CompareNoCase("VJT") != 0)
        return nullptr;
    auto mapper = std::make_shared<PrinterEventCodeMapper_VJT>();
    // Stores a second reference and leaves the local one valid for the return. The entry is added
    // only once the mapper is completely filled, so a failure during construction leaves the cache
    // unchanged and the next call tries again.
    cache.mappers.emplace(familyCode, mapper);
    return mapper;
}
