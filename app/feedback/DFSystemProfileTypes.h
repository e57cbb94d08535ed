#pragma once
// The system profile's type names: bit i of a type mask selects entry i.
// Shared by the fetcher and by our profile tool (which links no Qt).

namespace qv {

inline constexpr int DFSystemProfileTypeCount = 48;
inline constexpr const char* DFSystemProfileTypeNames[DFSystemProfileTypeCount] = {
    "SPAirPortDataType", "SPApplicationsDataType", "SPAudioDataType", "SPBluetoothDataType", "SPCameraDataType",
    "SPCardReaderDataType", "SPComponentDataType", "SPConfigurationProfileDataType", "SPDeveloperToolsDataType",
    "SPDiagnosticsDataType", "SPDisabledSoftwareDataType", "SPDiscBurningDataType", "SPEthernetDataType",
    "SPExtensionsDataType", "SPFirewallDataType", "SPFireWireDataType", "SPFibreChannelDataType", "SPFontsDataType",
    "SPFrameworksDataType", "SPDisplaysDataType", "SPHardwareDataType", "SPHardwareRAIDDataType",
    "SPInstallHistoryDataType", "SPLogsDataType", "SPManagedClientDataType", "SPMemoryDataType", "SPNetworkDataType",
    "SPNetworkLocationDataType", "SPNetworkVolumeDataType", "SPNVMeDataType", "SPParallelATADataType",
    "SPParallelSCSIDataType", "SPPCIDataType", "SPPowerDataType", "SPPrefPaneDataType", "SPPrintersSoftwareDataType",
    "SPPrintersDataType", "SPSASDataType", "SPSerialATADataType", "SPSoftwareDataType", "SPSPIDataType",
    "SPStartupItemDataType", "SPStorageDataType", "SPSyncServicesDataType", "SPThunderboltDataType",
    "SPUniversalAccessDataType", "SPUSBDataType", "SPWWANDataType",
};

} // namespace qv
