// The eight job events of the back end, by name and payload.
import { listen } from '../shell';
import type {
  ImportCancelledEvent,
  ImportDoneEvent,
  ImportErrorEvent,
  ImportProgressEvent,
  ReprocessCancelledEvent,
  ReprocessDoneEvent,
  ReprocessErrorEvent,
  ReprocessProgressEvent,
} from './types';

export interface JobEvents {
  'import://progress': ImportProgressEvent;
  'import://done': ImportDoneEvent;
  'import://error': ImportErrorEvent;
  'import://cancelled': ImportCancelledEvent;
  'reprocess://progress': ReprocessProgressEvent;
  'reprocess://done': ReprocessDoneEvent;
  'reprocess://error': ReprocessErrorEvent;
  'reprocess://cancelled': ReprocessCancelledEvent;
}

export type JobEventName = keyof JobEvents;
export type JobEventHandlers = { [Name in JobEventName]: (payload: JobEvents[Name]) => void };

export const JOB_EVENTS: readonly JobEventName[] = [
  'import://progress',
  'import://done',
  'import://error',
  'import://cancelled',
  'reprocess://progress',
  'reprocess://done',
  'reprocess://error',
  'reprocess://cancelled',
];

/** Subscribes each handler to its event, for the page's whole life, in the order of JOB_EVENTS. */
export async function subscribeJobEvents(handlers: JobEventHandlers): Promise<void> {
  await Promise.all(
    JOB_EVENTS.map((name) => listen(name, (payload) => (handlers[name] as (p: unknown) => void)(payload))),
  );
}
