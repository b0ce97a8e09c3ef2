/*
 * Ties the dialog classes to their widgets, pictures and texts: a dialog creates a control under
 * an id and later looks it up by the same one. Icon and clip ids link RegisterDialogArt, which
 * supplies the pictures, with the controls that show them. Because control ids also become widget
 * object names, a number must be unique within its dialog, and changing one changes the name its
 * widget carries.
 */
#pragma once

// Resource ids of the link, modem and error-option dialogs: the dialogs, their controls (named
// "id<n>" in the widgets), icons and animation clips, and the string ids they show.

#include <cstdint>

namespace dlg {

// Dialogs.
inline constexpr std::uint32_t IDD_NET_OPTIONS = 133;
inline constexpr std::uint32_t IDD_ERROR_OPTIONS = 134;
inline constexpr std::uint32_t IDD_READ_SYMBOLS = 145;
inline constexpr std::uint32_t IDD_CONNECT = 156;
inline constexpr std::uint32_t IDD_DISCONNECT = 157;
inline constexpr std::uint32_t IDD_DIAL = 161;

// Icons and clips.
inline constexpr std::uint32_t IDI_POINT_TO_POINT = 154;
inline constexpr std::uint32_t IDI_MULTIDROP = 155;
inline constexpr std::uint32_t IDI_SERIAL_PORT = 160;
inline constexpr std::uint32_t IDI_TELEPHONE = 162;
inline constexpr std::uint32_t IDR_CLIP_READING = 169;
inline constexpr std::uint32_t IDR_CLIP_ORIGINATE = 170;
inline constexpr std::uint32_t IDR_CLIP_DIALING = 171;
inline constexpr std::uint32_t IDR_CLIP_RINGBACK = 172;
// Registered by RegisterDialogArt and opened by CDisconnectDlg::OnInitDialog, so both must use the
// same id.
inline constexpr std::uint32_t IDR_CLIP_HANGUP = 173;

// Link settings.
inline constexpr std::uint32_t IDC_PORT_LIST = 1026;
inline constexpr std::uint32_t IDC_MODE_LIST = 1027;
inline constexpr std::uint32_t IDC_BAUD_LIST = 1028;
inline constexpr std::uint32_t IDC_LOCATION_LIST = 1029;
inline constexpr std::uint32_t IDC_COUNTRY_LIST = 1031;
inline constexpr std::uint32_t IDC_CONFIGURE_PORT = 1067;
inline constexpr std::uint32_t IDC_PORT_ICON = 1068;
inline constexpr std::uint32_t IDC_MODE_ICON = 1069;
inline constexpr std::uint32_t IDC_AREA_CODE = 1072;
inline constexpr std::uint32_t IDC_DIALING_PROPERTIES = 1073;
inline constexpr std::uint32_t IDC_PHONE_NUMBER = 1075;
// Output only: CNetOptions::RecomputeNumber writes the number here as TAPI displays it.
inline constexpr std::uint32_t IDC_NUMBER_DIALED = 1076;
// Hidden when the dialog is built; the load pass shows it when there is no telephony instance or
// it is disabled.
inline constexpr std::uint32_t IDC_TAPI_WARNING = 1105;
// Groups and labels of the link settings.
inline constexpr std::uint32_t IDC_PORT_GROUP = 1300;
inline constexpr std::uint32_t IDC_PORT_LABEL = 1301;
// The mode and baud groups and labels have ids because CNetOptions::OnPortChanged greys them
// together with their lists.
inline constexpr std::uint32_t IDC_MODE_GROUP = 1302;
inline constexpr std::uint32_t IDC_MODE_LABEL = 1303;
inline constexpr std::uint32_t IDC_BAUD_GROUP = 1304;
inline constexpr std::uint32_t IDC_BAUD_LABEL = 1305;
// From here to IDC_NUMBER_LABEL the ids are switched as one set by EnableLocationControls, along
// with the controls they frame or name; a new location or phone control has to be added to that
// set.
inline constexpr std::uint32_t IDC_LOCATION_GROUP = 1306;
inline constexpr std::uint32_t IDC_LOCATION_LABEL = 1307;
inline constexpr std::uint32_t IDC_PHONE_GROUP = 1308;
inline constexpr std::uint32_t IDC_COUNTRY_LABEL = 1309;
inline constexpr std::uint32_t IDC_AREA_LABEL = 1310;
inline constexpr std::uint32_t IDC_PHONE_LABEL = 1311;
inline constexpr std::uint32_t IDC_NUMBER_LABEL = 1312;

// Dial dialog.
inline constexpr std::uint32_t IDC_DIAL_ICON = 1400;
inline constexpr std::uint32_t IDC_DIAL_DEVICE = 1401;
inline constexpr std::uint32_t IDC_DIAL_MODE = 1402;
inline constexpr std::uint32_t IDC_DIAL_BAUD = 1403;
inline constexpr std::uint32_t IDC_DIAL_NUMBER = 1404;
inline constexpr std::uint32_t IDC_DIAL_CHANGE = 1405;

// Connect and disconnect dialogs.
inline constexpr std::uint32_t IDC_CALL_ANIMATION = 1410;
inline constexpr std::uint32_t IDC_CALL_DEVICE = 1411;
inline constexpr std::uint32_t IDC_CALL_NUMBER = 1412;
inline constexpr std::uint32_t IDC_CALL_PROGRESS = 1413;

// Error options and the symbol-table reader.
inline constexpr std::uint32_t IDC_SPIN_RETRIES = 1041;
inline constexpr std::uint32_t IDC_TIME_OUT = 1043;
// The edit field that IDC_SPIN_RETRIES is attached to.
inline constexpr std::uint32_t IDC_RETRIES = 1044;
inline constexpr std::uint32_t IDC_READ_ANIMATION = 1054;
inline constexpr std::uint32_t IDC_SAVE_AS_DEFAULT = 1098;

// Strings.
inline constexpr std::uint32_t IDS_POINT_TO_POINT = 37200;
// Listed with item data 1, the value kept in LinkFields::mode; IDS_POINT_TO_POINT carries 0.
inline constexpr std::uint32_t IDS_MULTIDROP = 37201;
inline constexpr std::uint32_t IDS_DIALING = 37401;
inline constexpr std::uint32_t IDS_RINGBACK = 37402;
inline constexpr std::uint32_t IDS_BUSY = 37403;
inline constexpr std::uint32_t IDS_SPECIALINFO = 37404;
inline constexpr std::uint32_t IDS_CONNECTED = 37405;
inline constexpr std::uint32_t IDS_PROCEEDING = 37406;
inline constexpr std::uint32_t IDS_OFF_HOOK = 37408;
inline constexpr std::uint32_t IDS_ORIGINATING = 37409;
inline constexpr std::uint32_t IDS_IN_USE = 37410;
inline constexpr std::uint32_t IDS_REMOTE_INIT = 37411;
inline constexpr std::uint32_t IDS_DROPPED = 37412;
inline constexpr std::uint32_t IDS_COMM_PORT = 61230;

} // namespace dlg
