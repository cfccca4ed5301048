// The part of mammoth's interface that the Word viewer uses (the package ships no types).
declare module "mammoth" {
  export function convertToHtml(input: { arrayBuffer: ArrayBuffer }): Promise<{ value: string; messages: unknown[] }>;
}
