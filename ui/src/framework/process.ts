import { invoke } from "./core";

export async function relaunch(): Promise<void> {
  await invoke("framework:relaunch");
}

export async function exit(code?: number): Promise<void> {
  await invoke("framework:exit", code === undefined ? {} : { code });
}
