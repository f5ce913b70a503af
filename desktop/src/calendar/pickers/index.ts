// The date and time-zone pickers and the zone model they choose from.
export { DatePicker } from './DatePicker';
export { ZonePicker } from './ZonePicker';
export { availableZones, deviceZone, isZoneAccepted } from './zoneModel';
