// Fixed facts about the product, the same as the application menu's.
export const APP_VERSION = "2.8.3";
export const WEBSITE_ADDRESS = "https://quirel.app";
export const FEEDBACK_ADDRESS = "feedback@quirel.app";
