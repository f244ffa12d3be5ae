import { useCallback, useState } from 'react';
import { ChannelDetail } from '../detail/ChannelDetail';
import type { ChannelHit } from '../host/types';
import { ChannelRow } from '../search/ChannelRow';
import { pickHit } from '../search/pickHit';
import { SearchForm } from '../search/SearchForm';
import { T } from '../texts';
import { MessageLine, Steps, type PageMessage } from '../ui/elements';

/** The list pane and the chosen channel's detail beside it. */
export function SearchPage() {
  const [results, setResults] = useState<ChannelHit[] | null>(null);
  const [message, setMessage] = useState<PageMessage>(null);
  const [selectedHit, setSelectedHit] = useState<ChannelHit | null>(null);

  const onResults = useCallback((found: ChannelHit[] | null, msg: PageMessage) => {
    setMessage(msg);
    if (found === null) return;
    setResults(found);
    setSelectedHit(pickHit(found));
  }, []);

  return (
    <div className="split">
      <div className="split-list">
        <h1 className="page-title">{T.sidebar.navSearch}</h1>
        <SearchForm placeholder={T.search.placeholder} onResults={onResults} />
        <MessageLine msg={message} />
        <div className="rows">
          {results?.map((hit) => (
            <ChannelRow
              key={hit.channelId}
              hit={hit}
              selected={hit.channelId === selectedHit?.channelId}
              onClick={() => setSelectedHit(hit)}
            />
          ))}
        </div>
      </div>
      <div className="split-detail">
        {selectedHit ? (
          // Another channel builds a fresh detail; a new result for the same channel keeps its state.
          <ChannelDetail key={selectedHit.channelId} hit={selectedHit} />
        ) : (
          <div className="empty">
            <h2>{T.search.howToTitle}</h2>
            <Steps items={[...T.search.howToSteps]} />
            <p className="muted small">{T.search.howToFoot}</p>
          </div>
        )}
      </div>
    </div>
  );
}
