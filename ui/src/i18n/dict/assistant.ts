import type { DictionaryPart } from "../types";

export const assistant = {} satisfies DictionaryPart;
